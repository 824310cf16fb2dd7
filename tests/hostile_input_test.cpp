// Inputs at the edges: ranges at the top of the address space, buffers too
// short for one word, huge option strings and machine names that look like
// printf formats. Buffers are heap blocks of exactly their length, so the
// asan-ubsan build reports any byte read outside them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "recording_host.h"
#include "test_helpers.h"

namespace {

using morvu_test::Plugin;
using morvu_test::RecordingHost;
using morvu_test::address_digits;
using morvu_test::help_text;

// The SPARC encoding of nop, which the decoder prints as "nop " with a trailing space.
constexpr uint32_t nop = 0x01000000;
constexpr uint64_t top = ~uint64_t{0};


// Lower-case digits with neither prefix nor padding, the form in which event_lines shows an
// argument: 0x2000 becomes "2000". The longest value takes 16 digits.
std::string hex(uint64_t value) {
  char text[32];
  snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
  return text;
}

// A heap copy of exactly `length` bytes of the words.
std::unique_ptr<unsigned char[]> exact_buffer(const std::vector<uint32_t> &words, size_t length) {
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[length]);
  // `length` may end in the middle of a word but must not pass the words' total size, or this copy
  // would read beyond the vector. Zero is fine: new[] still returns a non-null pointer.
  memcpy(buffer.get(), words.data(), length);
  return buffer;
}

// The machine-name event as event_lines writes it.
std::string mach_event(const RecordingHost &host) {
  for (const std::string &line : host.event_lines())
    if (line.compare(0, 5, "mach ") == 0) return line;
  // With no machine event the empty result fails the caller's comparison instead of crashing it.
  return "";
}

// Blocks whose last word ends at the top of the address space, up to 2^64-1:
// both words decode and the next address wraps past 0; the block has been
// decoded to its end, so no read there and no failure follow.
TEST(TopOfAddressSpace, DecodingEndsWhenTheAddressWraps) {
  // The second word starts at 2^64-4 or 2^64-2, still below the end `top`, so it is decoded
  // although its last byte lies at or past that end.
  for (const uint64_t start : {top - 7, top - 5}) {
    const uint64_t wrapped = start + 8;  // 0, or 2 for the block that starts 6 below 2^64
    SCOPED_TRACE("start " + hex(start));
    auto buffer = exact_buffer({nop, nop}, 8);
    RecordingHost host;
    // The range is only 7 or 5 bytes long here, but the buffer length is given separately as 8,
    // which lets the second word be read whole.
    const uint64_t stop = host.decode(start, top, buffer.get(), 8);
    EXPECT_EQ(stop, wrapped);
    // A block decoded to its end closes with "/insn" and the next address; "/insns" appears when
    // decoding fails.
    const std::vector<std::string> expected = {
        "insns " + hex(start),     "mach name='sparc:v9b'", "insn " + hex(start),
        "/insn " + hex(start + 4), "insn " + hex(start + 4), "/insn " + hex(wrapped)};
    EXPECT_EQ(host.event_lines(), expected);
    EXPECT_EQ(host.printed(), "nop nop ");
  }
}

// Seven bytes hold the first word and three bytes of the second, so decoding stops at start + 4,
// which is top - 3.
TEST(TopOfAddressSpace, BufferOfTheRangeLengthRefusesTheLastWholeWord) {
  const uint64_t start = top - 7;
  auto buffer = exact_buffer({nop, nop}, 7);
  RecordingHost host;
  const uint64_t stop = host.decode(start, top, buffer.get(), 7);
  EXPECT_EQ(stop, top - 3);
  EXPECT_EQ(host.printed(), "nop Address 0xfffffffffffffffc is out of bounds.\n");
  const std::vector<std::string> events = host.event_lines();
  ASSERT_GE(events.size(), 2u);
  // The failed instruction has its "insn" event but no "/insn"; the "/insns" that follows carries
  // the same address.
  EXPECT_EQ(events[events.size() - 2], "insn " + hex(top - 3));
  EXPECT_EQ(events.back(), "/insns " + hex(top - 3));
}

TEST(TopOfAddressSpace, EndZeroIsBelowEveryStartSoNothingIsDecoded) {
  const uint64_t start = top - 7;
  auto buffer = exact_buffer({nop, nop}, 8);
  RecordingHost host;
  EXPECT_EQ(host.decode(start, 0, buffer.get(), 8), start);
  EXPECT_EQ(host.printed(), "");
  EXPECT_EQ(host.event_lines(), (std::vector<std::string>{"insns " + hex(start),
                                                          "mach name='sparc:v9b'"}));
}

TEST(ShortBuffers, NoWordFitsSoTheFirstInstructionFails) {
  constexpr uint64_t start = 0x2000;
  // The range stays four bytes long for each length, so even the empty buffer gets as far as
  // trying one instruction.
  for (size_t length = 0; length < 4; ++length) {
    SCOPED_TRACE("buffer of " + std::to_string(length) + " bytes");
    auto buffer = exact_buffer({nop}, length);
    RecordingHost host;
    EXPECT_EQ(host.decode(start, start + 4, buffer.get(), length), start);
    EXPECT_EQ(host.printed(), "Address 0x0000000000002000 is out of bounds.\n");
    EXPECT_EQ(host.event_lines(), (std::vector<std::string>{"insns 2000", "mach name='sparc:v9b'",
                                                            "insn 2000", "/insns 2000"}));
  }
}

// Here the range is the buffer itself, so length 0 means an empty range, not a failed read as in
// the test above.
TEST(ShortBuffers, InPlaceBlocksShorterThanAWord) {
  for (size_t length = 0; length < 4; ++length) {
    SCOPED_TRACE("block of " + std::to_string(length) + " bytes");
    auto buffer = exact_buffer({nop}, length);
    void *start = buffer.get();
    RecordingHost host;
    void *result = Plugin::load().decode_in_place(start, buffer.get() + length,
                                                  RecordingHost::on_event, &host,
                                                  RecordingHost::on_printf, &host, nullptr);
    EXPECT_EQ(result, start);
    // The heap address differs from run to run, so the expected message is built from it.
    const uint64_t address = reinterpret_cast<uintptr_t>(start);
    if (length == 0) {
      EXPECT_EQ(host.printed(), "");  // an empty range runs no pass
      EXPECT_EQ(host.records.size(), 2u);
    } else {
      EXPECT_EQ(host.printed(), "Address 0x" + address_digits(address) + " is out of bounds.\n");
      // A record keeps the event's text apart from its argument, so the address is checked
      // separately.
      EXPECT_EQ(host.records.back().text, "/insns");
      EXPECT_EQ(host.records.back().argument, address);
    }
  }
}

constexpr size_t long_length = 100000;

// The words are sethi %hi(0x4000), %g1; or %g1, 0x123, %g1; a call 16 bytes ahead, from 0x10008 to
// 0x10018; and a nop.
std::string decoded_with(const char *options) {
  const std::vector<uint32_t> words = {0x03000010, 0x82106123, 0x40000004, nop};
  RecordingHost host;
  host.decode_words(0x10000, words, options, 1);
  return host.interleaved();
}

TEST(LongOptionString, PassedOnItemsAreCutAndChangeNothing) {
  const std::string one_item(long_length, 'x');
  std::string many_items;
  while (many_items.size() + 2 <= long_length) many_items += "x,";
  const std::string reference = decoded_with("");
  // Shows that the reference is a real disassembly; otherwise three identical failures would
  // compare equal.
  EXPECT_NE(reference.find("sethi  %hi(0x4000), %g1"), std::string::npos);
  EXPECT_EQ(decoded_with(one_item.c_str()), reference);
  EXPECT_EQ(decoded_with(many_items.c_str()), reference);
}

TEST(LongOptionString, MachineNameIsCutTo63Characters) {
  // Five characters of "mach=" and 99,995 of name make up long_length.
  const std::string options = "mach=" + std::string(long_length - 5, 'a');
  RecordingHost host;
  const std::vector<uint32_t> words = {nop};
  EXPECT_EQ(host.decode_words(0x10000, words, options.c_str()), 0x10000u);
  EXPECT_EQ(host.printed(), "morvu: bad mach=" + std::string(63, 'a') + "\n" + help_text);
  // The event reports the refused machine as "unknown", not by its shortened name.
  EXPECT_EQ(mach_event(host), "mach name='unknown'");
}

TEST(LongOptionString, EveryHelpItemPrintsTheHelp) {
  std::string options;
  while (options.size() + 5 <= long_length) options += "help,";
  // Counted while the last comma is still there: 100,000 / 5 = 20,000. After pop_back the division
  // would give 19,999.
  const size_t items = options.size() / 5;
  options.pop_back();
  RecordingHost host;
  const std::vector<uint32_t> words = {nop};
  host.decode_words(0x10000, words, options.c_str());
  std::string expected;
  for (size_t i = 0; i < items; ++i) expected += help_text;
  // Asking for help does not stop the decoding, so the nop follows the last help text.
  EXPECT_EQ(host.printed(), expected + "nop ");
}

TEST(FormatLikeMachineName, NameIsAnArgumentNeverAFormat) {
  RecordingHost host;
  const std::vector<uint32_t> words = {nop};
  // The same conversions come first as an item that is passed on, which prints nothing, then as
  // the machine name.
  EXPECT_EQ(host.decode_words(0x10000, words, "%n%s%p,mach=%n%s%p"), 0x10000u);
  EXPECT_EQ(host.printed(), std::string("morvu: bad mach=%n%s%p\n") + help_text);
  ASSERT_GE(host.records.size(), 2u);
  // The "morvu: " prefix is missing from this format, so the call before it printed that, and both
  // precede the block's first event.
  EXPECT_EQ(host.records[1].format, "bad mach=%s");
}

TEST(FormatLikeMachineName, DefaultPrintersWriteTheNameAsText) {
  // Null callbacks with streams given: fprintf for the text, the XML-like
  // printer for the events, both into temporary files.
  FILE *text = tmpfile();
  FILE *events = tmpfile();
  ASSERT_NE(text, nullptr);
  ASSERT_NE(events, nullptr);
  const uint32_t word = nop;
  Plugin::load().decode_virtual(0x10000, 0x10004, &word, sizeof word, nullptr, events, nullptr,
                                text, "mach=%n%s%p", 0);
  // Each stream can be read once, since fclose also deletes a tmpfile. The rewind is required
  // between writing a stream and reading it, and `c` is an int so that EOF differs from every byte
  // value.
  auto contents = [](FILE *file) {
    std::string all;
    rewind(file);
    for (int c; (c = fgetc(file)) != EOF;) all += static_cast<char>(c);
    fclose(file);
    return all;
  };
  EXPECT_EQ(contents(text), std::string("morvu: bad mach=%n%s%p\n") + help_text);
  EXPECT_EQ(contents(events), "<dis:insns><dis:mach name='unknown'></dis:insns>");
}

}  // namespace
