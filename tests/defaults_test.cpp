// Callback defaults and the default event printers: which callback and stream
// each call ends up with, how the XML-like printer renders events, and what a
// host without callbacks sees on its streams.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "capture_fd.h"
#include "morvu_internal.h"
#include "recording_host.h"

namespace {

using morvu_test::capture_fd;
using morvu_test::stream_contents;

// add  %g1, %g2, %g3 ; call  0x100c (sparc64-linux-gnu-objdump -b binary
// --adjust-vma=0x1000); the plug-in prints addresses with 16 digits.
const uint32_t add_then_call[] = {0x86004002, 0x40000002};
// Two four-byte instructions fill the range from 0x1000 up to, but not including, 0x1008.
constexpr uint64_t block_start = 0x1000;
constexpr uint64_t block_end = 0x1008;
// Nothing separates the two instructions because the tests using this text decode with newline
// off. The call sits at 0x1004 with a word displacement of 2, so its target is 0x1004 + 2 * 4 =
// 0x100c.
const char add_then_call_text[] = "add  %g1, %g2, %g3call  0x000000000000100c";

// The lambda is invoked on the spot, so the plug-in is loaded during static initialization and all
// tests share one entry point.
const decode_instructions_virtual_t decode_virtual = [] {
  return morvu_test::Plugin::load().decode_virtual;
}();

// Callbacks that record the stream they were handed, for hosts that give none.
struct CallbackLog {
  // Gets one entry per callback call, so a test can check the stream of each call and not just the
  // last.
  std::vector<void *> printf_streams;
  std::string printed;
  std::vector<void *> event_streams;
  // Holds the raw event strings in braces, with conversions such as %s left unexpanded.
  std::string events;
};
// A global, because the callbacks are plain functions whose only context pointer is the stream,
// and the stream is the very value under test.
CallbackLog callback_log;

int logging_printf(void *stream, const char *format, ...) {
  callback_log.printf_streams.push_back(stream);
  char text[512];
  va_list arguments;
  va_start(arguments, format);
  // vsnprintf returns the full length even when the text is cut to fit, so the caller gets the
  // count fprintf would give, while the log keeps at most 511 characters per call.
  const int length = vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  callback_log.printed += text;
  return length;
}

// Ignores the event's argument and returns null, as both built-in event callbacks do. The expected
// texts show that the address after an addr/ event is still printed in that case.
void *logging_event(void *stream, const char *event, void *) {
  callback_log.event_streams.push_back(stream);
  callback_log.events += std::string("{") + event + "}";
  return nullptr;
}

// The length is separate from the address range, so a test can shorten the buffer while the range
// still ends at block_end. The result is the address where decoding stopped, carried in a pointer;
// compare it, but don't dereference it.
void *decode_block(event_callback_t event_callback, void *event_stream,
                   printf_callback_t printf_callback, void *printf_stream,
                   const char *options = nullptr, int newline = 0,
                   uint64_t length = sizeof add_then_call) {
  return decode_virtual(block_start, block_end, add_then_call, length, event_callback, event_stream,
                        printf_callback, printf_stream, options, newline);
}

class Defaults : public testing::Test {
 protected:
  // The log outlives a test, so it is cleared before each one. Tests that loop over several
  // decodes must also clear it themselves.
  void SetUp() override { callback_log = CallbackLog(); }
};

// fprintf takes a FILE * where the callback type takes a void *, so its address needs a cast
// before the two can be compared.
printf_callback_t fprintf_itself() { return reinterpret_cast<printf_callback_t>(&fprintf); }

TEST_F(Defaults, SetOptionalCallbacksFillsOnlyWhatIsMissing) {
  int host_printf_stream = 0, host_event_stream = 0;
  // Each row number is two bits: 2 means the callback is given, 1 means the stream is given. Row 2
  // is thus a callback without a stream, and the two loops cover all 16 combinations.
  for (int printf_row = 0; printf_row < 4; ++printf_row) {
    for (int event_row = 0; event_row < 4; ++event_row) {
      SCOPED_TRACE(testing::Message() << "printf row " << printf_row << ", event row " << event_row);
      const bool printf_given = printf_row & 2, printf_stream_given = printf_row & 1;
      const bool event_given = event_row & 2, event_stream_given = event_row & 1;
      morvu::app_data app;
      memset(&app, 0, sizeof app);
      app.printf_callback = printf_given ? logging_printf : nullptr;
      // The addresses of the local ints serve only as distinct, recognizable pointers; they are
      // not real streams.
      app.printf_stream = printf_stream_given ? &host_printf_stream : nullptr;
      app.event_callback = event_given ? logging_event : nullptr;
      app.event_stream = event_stream_given ? &host_event_stream : nullptr;

      morvu::set_optional_callbacks(&app);

      EXPECT_EQ(app.printf_callback, printf_given ? logging_printf : fprintf_itself());
      // Standard output stands in only when fprintf does too. A host callback without a stream
      // keeps its null, since a FILE * might mean nothing to it.
      void *expected_printf_stream = printf_stream_given ? &host_printf_stream
                                     : printf_given      ? nullptr
                                                         : static_cast<void *>(stdout);
      EXPECT_EQ(app.printf_stream, expected_printf_stream);
      // A host callback wins over everything. Without one, the stream decides: present selects the
      // XML-like printer, absent discards the events.
      const event_callback_t expected_event = event_given          ? logging_event
                                              : event_stream_given ? morvu::xml_event_callback
                                                                   : morvu::null_event_callback;
      EXPECT_EQ(app.event_callback, expected_event);
      // Unlike the text stream, a missing event stream is never replaced by standard output.
      EXPECT_EQ(app.event_stream, event_stream_given ? &host_event_stream : nullptr);
    }
  }
}

struct XmlCase {
  const char *event;
  const char *argument;  // a text for "%s", or nullptr
  const char *expected;
};

// Three shapes are covered. Without a leading slash the text is wrapped as it stands, so a
// trailing slash yields an empty element. A slash and a bare name give a closing tag. A slash, a
// name and more text put that text in a separate _done element before the closing tag, because a
// closing tag cannot carry attributes.
const XmlCase xml_cases[] = {
    {"insns", nullptr, "<dis:insns>"},
    {"mach name='%s'", "sparc:v9b", "<dis:mach name='sparc:v9b'>"},
    {"insn", nullptr, "<dis:insn>"},
    {"addr/", nullptr, "<dis:addr/>"},
    {"100%% open", nullptr, "<dis:100% open>"},
    {"/insns", nullptr, "</dis:insns>"},
    {"/insn", nullptr, "</dis:insn>"},
    {"/insn type='jsr' delay='1'", nullptr, "<dis:insn_done type='jsr' delay='1'/></dis:insn>"},
    {"/insn type='jsr' dsize='4' delay='1'", nullptr,
     "<dis:insn_done type='jsr' dsize='4' delay='1'/></dis:insn>"},
    {"/x y='%s'", "value", "<dis:x_done y='value'/></dis:x>"},  // the rest is a format
    {"/a\tb c", nullptr, "<dis:a\tb_done c/></dis:a\tb>"},    // only a space splits
    {"/x  two", nullptr, "<dis:x_done  two/></dis:x>"},        // the first blank splits
    {"/ y", nullptr, "<dis:_done y/></dis:>"},
    {"/", nullptr, "</dis:>"},
};

TEST_F(Defaults, XmlEventCallbackRendersEachEventAndReturnsNull) {
  for (const XmlCase &c : xml_cases) {
    SCOPED_TRACE(c.event);
    FILE *stream = tmpfile();
    ASSERT_NE(stream, nullptr);
    // The cast only satisfies the callback's non-const parameter. Rows with a null argument
    // contain no conversion that would read it.
    EXPECT_EQ(morvu::xml_event_callback(stream, c.event, const_cast<char *>(c.argument)), nullptr);
    EXPECT_EQ(stream_contents(stream), c.expected);
    fclose(stream);
  }
}

TEST_F(Defaults, XmlEventCallbackWritesPointerConversionAsThePlatformDoes) {
  // The text %p produces varies between C libraries, so the expectation is built with the same
  // conversion instead of being spelled out. A value of -4 sets the high bits, which shows up any
  // narrowing of the pointer.
  void *const value = reinterpret_cast<void *>(static_cast<intptr_t>(-4));
  char expected[64];
  snprintf(expected, sizeof expected, "<dis:format bytes-per-line='%p'/>", value);
  FILE *stream = tmpfile();
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(morvu::xml_event_callback(stream, "format bytes-per-line='%p'/", value), nullptr);
  EXPECT_EQ(stream_contents(stream), expected);
  fclose(stream);
}

TEST_F(Defaults, NullEventCallbackWritesNothingAndReturnsNull) {
  FILE *stream = tmpfile();
  ASSERT_NE(stream, nullptr);
  // Both places output could go are checked: descriptor 1 here and the stream below. The null
  // argument for %s is harmless only as long as nothing is formatted.
  const std::string written = capture_fd(1, [&] {
    EXPECT_EQ(morvu::null_event_callback(stream, "mach name='%s'", nullptr), nullptr);
  });
  EXPECT_EQ(written, "");
  EXPECT_EQ(stream_contents(stream), "");
  fclose(stream);
}

// The host gives an event stream and nothing else: events become elements on
// that stream and the text goes to standard output.
TEST_F(Defaults, WorkedExampleEventStreamOnly) {
  FILE *events = tmpfile();
  ASSERT_NE(events, nullptr);
  void *stop = nullptr;
  // capture_fd returns the captured text, so the stop address has to leave the lambda through a
  // reference.
  const std::string out = capture_fd(1, [&] { stop = decode_block(nullptr, events, nullptr, nullptr); });
  EXPECT_EQ(stream_contents(events),
            "<dis:insns><dis:mach name='sparc:v9b'><dis:insn></dis:insn><dis:insn><dis:addr/>"
            "<dis:insn_done type='jsr' delay='1'/></dis:insn>");
  EXPECT_EQ(out, add_then_call_text);
  EXPECT_EQ(stop, reinterpret_cast<void *>(block_end));
  fclose(events);
}

TEST_F(Defaults, PrintfDefaults) {
  {
    SCOPED_TRACE("no callback, no stream: fprintf on stdout");
    // Passing logging_event keeps events away from standard output, so the capture holds
    // instruction text alone.
    const std::string out = capture_fd(1, [] { decode_block(logging_event, nullptr, nullptr, nullptr); });
    EXPECT_EQ(out, add_then_call_text);
  }
  {
    SCOPED_TRACE("no callback, a stream: fprintf on that stream");
    FILE *text = tmpfile();
    ASSERT_NE(text, nullptr);
    const std::string out = capture_fd(1, [&] { decode_block(logging_event, nullptr, nullptr, text); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(stream_contents(text), add_then_call_text);
    fclose(text);
  }
  for (const bool stream_given : {false, true}) {
    SCOPED_TRACE(stream_given ? "callback and stream: both as given" : "callback, no stream: null stream");
    // SetUp runs once per test, not per pass, so without this the second pass would see the first
    // one's text as well.
    callback_log = CallbackLog();
    int host_stream = 0;
    void *const stream = stream_given ? &host_stream : nullptr;
    const std::string out = capture_fd(1, [&] { decode_block(logging_event, nullptr, logging_printf, stream); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(callback_log.printed, add_then_call_text);
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(callback_log.printf_streams.empty());
    for (void *seen : callback_log.printf_streams) EXPECT_EQ(seen, stream);
  }
}

TEST_F(Defaults, EventDefaults) {
  {
    SCOPED_TRACE("no callback, no stream: events discarded, addresses still printed");
    const std::string out = capture_fd(1, [] { decode_block(nullptr, nullptr, logging_printf, nullptr); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(callback_log.printed, add_then_call_text);
  }
  {
    SCOPED_TRACE("no callback, a stream: the XML-like printer on that stream");
    FILE *events = tmpfile();
    ASSERT_NE(events, nullptr);
    decode_block(nullptr, events, logging_printf, nullptr);
    EXPECT_EQ(stream_contents(events),
              "<dis:insns><dis:mach name='sparc:v9b'><dis:insn></dis:insn><dis:insn><dis:addr/>"
              "<dis:insn_done type='jsr' delay='1'/></dis:insn>");
    fclose(events);
  }
  for (const bool stream_given : {false, true}) {
    SCOPED_TRACE(stream_given ? "callback and stream: both as given" : "callback, no stream: null stream");
    callback_log = CallbackLog();
    int host_stream = 0;
    void *const stream = stream_given ? &host_stream : nullptr;
    decode_block(logging_event, stream, logging_printf, nullptr);
    // A block decoded to its end finishes with the last instruction's event; the closing insns tag
    // appears only in the two failure tests below.
    EXPECT_EQ(callback_log.events,
              "{insns}{mach name='%s'}{insn}{/insn}{insn}{addr/}{/insn type='jsr' delay='1'}");
    for (void *seen : callback_log.event_streams) EXPECT_EQ(seen, stream);
  }
}

// The printer leaves flushing to the host: with a fully buffered stream
// nothing reaches the file until the host flushes.
TEST_F(Defaults, XmlPrinterNeverFlushesTheEventStream) {
  FILE *events = tmpfile();
  ASSERT_NE(events, nullptr);
  // Far larger than the output, so the stream never fills it and flushes by itself. It is static
  // because stdio uses it until the stream is closed, and a failed ASSERT returns before fclose.
  static char buffer[1 << 16];
  ASSERT_EQ(setvbuf(events, buffer, _IOFBF, sizeof buffer), 0);
  decode_block(nullptr, events, logging_printf, nullptr);
  struct stat file;
  // fstat asks the system for the file size, so it does not count bytes still waiting in the stdio
  // buffer.
  ASSERT_EQ(fstat(fileno(events), &file), 0);
  EXPECT_EQ(file.st_size, 0);
  EXPECT_EQ(stream_contents(events),  // flushes
            "<dis:insns><dis:mach name='sparc:v9b'><dis:insn></dis:insn><dis:insn><dis:addr/>"
            "<dis:insn_done type='jsr' delay='1'/></dis:insn>");
  fclose(events);
}

TEST_F(Defaults, FailedSetUpStreamHoldsOnlyOpeningAndClosingTags) {
  FILE *events = tmpfile();
  ASSERT_NE(events, nullptr);
  void *stop = decode_block(nullptr, events, logging_printf, nullptr, "mach=nonesuch");
  EXPECT_EQ(stream_contents(events), "<dis:insns><dis:mach name='unknown'></dis:insns>");
  // No instruction was decoded, so the stop address is still the start of the block.
  EXPECT_EQ(stop, reinterpret_cast<void *>(block_start));
  fclose(events);
}

TEST_F(Defaults, FailedInstructionLeavesItsElementOpen) {
  FILE *events = tmpfile();
  ASSERT_NE(events, nullptr);
  // The buffer ends two bytes into the second instruction.
  void *stop = decode_block(nullptr, events, logging_printf, nullptr, nullptr, 0, 6);
  EXPECT_EQ(stream_contents(events),
            "<dis:insns><dis:mach name='sparc:v9b'><dis:insn></dis:insn><dis:insn></dis:insns>");
  // Decoding stops at the start of the instruction that failed, 0x1004, not at the end of the
  // buffer.
  EXPECT_EQ(stop, reinterpret_cast<void *>(block_start + 4));
  fclose(events);
}

TEST_F(Defaults, OneStreamForEventsAndTextInterleaves) {
  for (const int newline : {0, 1}) {
    SCOPED_TRACE(newline ? "with newline" : "without newline");
    FILE *both = tmpfile();
    ASSERT_NE(both, nullptr);
    // Both callbacks write through the same FILE *, so the file shows the exact order of the
    // calls.
    decode_block(nullptr, both, nullptr, both, nullptr, newline);
    const std::string nl = newline ? "\n" : "";
    // The addr/ element comes just before the address text it announces, and the newline follows
    // the closing insn tag, outside the element.
    EXPECT_EQ(stream_contents(both),
              "<dis:insns><dis:mach name='sparc:v9b'><dis:insn>add  %g1, %g2, %g3</dis:insn>" + nl +
                  "<dis:insn>call  <dis:addr/>0x000000000000100c"
                  "<dis:insn_done type='jsr' delay='1'/></dis:insn>" + nl);
    fclose(both);
  }
}

}  // namespace
