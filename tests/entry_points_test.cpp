// The two entry points as a host sees them through the loaded module: where
// decoding stops for every shape of range and buffer, the newline flag, the
// in-place entry point, and independence of consecutive calls.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "recording_host.h"
#include "test_helpers.h"

namespace {

using morvu_test::address_digits;
using morvu_test::Plugin;
using morvu_test::Record;
using morvu_test::RecordingHost;

constexpr uint32_t nop = 0x01000000;  // objdump: "nop "
constexpr uint64_t start = 0x10000;

std::string out_of_bounds(uint64_t address) {
  return "Address 0x" + address_digits(address) + " is out of bounds.\n";
}

int count_events(const RecordingHost &host, const std::string &text) {
  int count = 0;
  for (const Record &record : host.records)
    if (record.channel == Record::event && record.text == text) ++count;
  return count;
}

// ---------------------------------------------------------------------------
// Stop address of decode_instructions_virtual over a buffer of four nops.
// ---------------------------------------------------------------------------

struct StopCase {
  const char *name;
  uint64_t end;            // range is [start, end)
  uint64_t buffer_length;  // bytes of the four-nop buffer handed in
  uint64_t expected_stop;
  int decoded;             // instructions closed with "/insn"
  bool failed;             // the call ends with the refusal and "/insns"
};

// A row shows as its name in test listings and failure messages.
void PrintTo(const StopCase &row, std::ostream *out) { *out << row.name; }

class StopAddress : public testing::TestWithParam<StopCase> {};

TEST_P(StopAddress, StopsWhereTheBufferOrRangeEnds) {
  const StopCase &c = GetParam();
  const std::vector<uint32_t> code = {nop, nop, nop, nop};
  RecordingHost host;
  EXPECT_EQ(host.decode(start, c.end, code.data(), c.buffer_length), c.expected_stop);

  const std::vector<std::string> events = host.event_lines();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[0], "insns 10000");
  EXPECT_EQ(events[1], "mach name='sparc:v9b'");
  EXPECT_EQ(count_events(host, "/insn"), c.decoded);
  std::string decoded_text;
  for (int i = 0; i < c.decoded; ++i) decoded_text += "nop ";  // objdump: "nop " per 01 00 00 00
  if (c.failed) {
    char last[40];
    snprintf(last, sizeof last, "/insns %llx", static_cast<unsigned long long>(c.expected_stop));
    EXPECT_EQ(events.back(), last);
    EXPECT_EQ(count_events(host, "insn"), c.decoded + 1);
    EXPECT_EQ(host.printed(), decoded_text + out_of_bounds(c.expected_stop));
  } else {
    EXPECT_EQ(count_events(host, "/insns"), 0);
    EXPECT_EQ(count_events(host, "insn"), c.decoded);
    EXPECT_EQ(host.printed(), decoded_text);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, StopAddress,
    testing::Values(
        StopCase{"EmptyRange", start, 16, start, 0, false},
        StopCase{"ReversedRange", start - 4, 16, start, 0, false},
        StopCase{"EndAtZero", 0, 16, start, 0, false},
        StopCase{"DecodedToItsEnd", start + 16, 16, start + 16, 4, false},
        StopCase{"BufferLongerThanRange", start + 8, 16, start + 8, 2, false},
        StopCase{"BufferShorterThanRange", start + 16, 8, start + 8, 2, true},
        StopCase{"BufferOneWordAndAHalf", start + 16, 6, start + 4, 1, true},
        StopCase{"BufferLength0", start + 4, 0, start, 0, true},
        StopCase{"BufferLength1", start + 4, 1, start, 0, true},
        StopCase{"BufferLength2", start + 4, 2, start, 0, true},
        StopCase{"BufferLength3", start + 4, 3, start, 0, true},
        // The last instruction straddles the range's end: read whole from
        // the buffer, decoded, and the stop address lies past the end.
        StopCase{"RangeTailHeldInBuffer", start + 6, 8, start + 8, 2, false},
        StopCase{"RangeTailOneByte", start + 5, 16, start + 8, 2, false},
        // The same tail without its bytes in the buffer fails on it.
        StopCase{"RangeTailNotHeld", start + 6, 6, start + 4, 1, true}),
    morvu_test::CaseName());

// An empty or reversed range reads nothing: a null buffer that claims the
// whole address space would fault on the first read.
TEST(EmptyRange, ReadsNothingAndPrintsNothing) {
  for (uint64_t end : {start, start - 4, uint64_t{0}}) {
    RecordingHost host;
    EXPECT_EQ(host.decode(start, end, nullptr, UINT64_MAX), start) << end;
    EXPECT_EQ(host.event_lines(), (std::vector<std::string>{"insns 10000", "mach name='sparc:v9b'"}));
    EXPECT_EQ(host.printed(), "");
  }
}

// ---------------------------------------------------------------------------
// Newline flag: any non-zero value asks for exactly one "\n" per decoded
// instruction, right after its closing event; never after the opening events,
// a refused instruction or "/insns".
// ---------------------------------------------------------------------------

class NewlineFlag : public testing::TestWithParam<int> {};

TEST_P(NewlineFlag, OneNewlineAfterEachClosingEvent) {
  const int flag = GetParam();
  const std::vector<uint32_t> code = {nop, nop};
  RecordingHost host;
  // Two nops, then a third instruction whose word lies outside the buffer.
  EXPECT_EQ(host.decode(start, start + 12, code.data(), 8, nullptr, flag), start + 8);

  const std::string newline = flag != 0 ? "\n" : "";
  // objdump -D -z -b binary -m sparc:v9b -EB on 01 00 00 00: "nop " (trailing blank).
  const std::string expected = "{insns}{mach name='%s'}"
                               "{insn}nop {/insn}" + newline +
                               "{insn}nop {/insn}" + newline +
                               "{insn}" + out_of_bounds(start + 8) + "{/insns}";
  EXPECT_EQ(host.interleaved(), expected);

  // Each newline is a call of its own with the format "\n".
  int newline_calls = 0;
  for (const Record &record : host.records)
    if (record.channel == Record::printf_call && record.format == "\n") ++newline_calls;
  EXPECT_EQ(newline_calls, flag != 0 ? 2 : 0);
}

INSTANTIATE_TEST_SUITE_P(Flags, NewlineFlag, testing::Values(0, 1, 2, -1),
                         [](const testing::TestParamInfo<int> &row) {
                           return row.param < 0 ? "Minus" + std::to_string(-row.param)
                                                 : std::to_string(row.param);
                         });

// ---------------------------------------------------------------------------
// decode_instructions: the code lies in host memory at the printed addresses.
// ---------------------------------------------------------------------------

void *decode_in_place(RecordingHost &host, const void *begin, const void *end,
                      const char *options = nullptr) {
  return Plugin::load().decode_in_place(const_cast<void *>(begin), const_cast<void *>(end),
                                        RecordingHost::on_event, &host, RecordingHost::on_printf,
                                        &host, options);
}

uint64_t address_of(const void *pointer) {
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pointer));
}

// Ten bytes: two whole words decode, the third has only two bytes.
TEST(DecodeInstructions, TenBytesDecodeTwoWordsThenFail) {
  // Host-order words: objdump on the big-endian bytes 01 00 00 00 gives "nop ",
  // on 81 c7 e0 08 "ret ".
  const uint32_t code[3] = {nop, 0x81c7e008, nop};
  const unsigned char *bytes = reinterpret_cast<const unsigned char *>(code);
  const uint64_t a = address_of(code);
  RecordingHost host;

  EXPECT_EQ(decode_in_place(host, bytes, bytes + 10), static_cast<const void *>(code));

  char text[256];
  snprintf(text, sizeof text,
           "insns %llx\nmach name='sparc:v9b'\ninsn %llx\n/insn %llx\ninsn %llx\n"
           "/insn type='branch' delay='1' %llx\ninsn %llx\n/insns %llx\n",
           static_cast<unsigned long long>(a), static_cast<unsigned long long>(a),
           static_cast<unsigned long long>(a + 4), static_cast<unsigned long long>(a + 4),
           static_cast<unsigned long long>(a + 8), static_cast<unsigned long long>(a + 8),
           static_cast<unsigned long long>(a + 8));
  std::string lines;
  for (const std::string &line : host.event_lines()) lines += line + "\n";
  EXPECT_EQ(lines, text);
  // The in-place entry point never asks for newlines.
  EXPECT_EQ(host.printed(), "nop ret " + out_of_bounds(a + 8));
}

struct InPlaceCase {
  const char *name;
  int begin_word, end_word;  // range [code + begin_word, code + end_word)
  const char *options;
  const char *last_event;    // text of the stream's last event
};

void PrintTo(const InPlaceCase &row, std::ostream *out) { *out << row.name; }

class DecodeInstructionsResult : public testing::TestWithParam<InPlaceCase> {};

TEST_P(DecodeInstructionsResult, ReturnsItsStartWhateverHappened) {
  const InPlaceCase &c = GetParam();
  const uint32_t code[4] = {nop, nop, nop, nop};
  RecordingHost host;
  EXPECT_EQ(decode_in_place(host, code + c.begin_word, code + c.end_word, c.options),
            static_cast<const void *>(code + c.begin_word));
  ASSERT_FALSE(host.records.empty());
  const Record *last_event = nullptr;
  for (const Record &record : host.records)
    if (record.channel == Record::event) last_event = &record;
  ASSERT_NE(last_event, nullptr);
  EXPECT_EQ(last_event->text, c.last_event);
  // No newline after any instruction (set-up's message ends in one of its own).
  bool after_first_event = false;
  for (const Record &record : host.records) {
    after_first_event = after_first_event || record.channel == Record::event;
    if (after_first_event) {
      EXPECT_NE(record.format, "\n");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeInstructionsResult,
    testing::Values(InPlaceCase{"DecodedToItsEnd", 0, 4, nullptr, "/insn"},
                    InPlaceCase{"Empty", 2, 2, nullptr, "mach name='%s'"},
                    // end below start: the length handed on wraps, yet nothing is read
                    InPlaceCase{"Reversed", 3, 1, nullptr, "mach name='%s'"},
                    InPlaceCase{"FailedSetUp", 0, 4, "mach=nonesuch", "/insns"}),
    morvu_test::CaseName());

// ---------------------------------------------------------------------------
// Consecutive calls share nothing but the process-wide warning flag.
// ---------------------------------------------------------------------------

TEST(ConsecutiveCalls, MachineDoesNotCarryOver) {
  const std::vector<uint32_t> code = {nop};
  struct Step {
    const char *options;
    const char *mach_line;
    uint64_t stop;
  };
  // A failed call, then a call with no options, then one naming another
  // machine, then one with no options again.
  const Step steps[] = {{"mach=nonesuch", "mach name='unknown'", start},
                        {nullptr, "mach name='sparc:v9b'", start + 4},
                        {"mach=sparc:v9", "mach name='sparc:v9'", start + 4},
                        {nullptr, "mach name='sparc:v9b'", start + 4}};
  for (const Step &step : steps) {
    RecordingHost host;
    EXPECT_EQ(host.decode_words(start, code, step.options), step.stop)
        << (step.options ? step.options : "(null)");
    const std::vector<std::string> events = host.event_lines();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[1], step.mach_line);
    EXPECT_EQ(count_events(host, "/insns"), step.stop == start ? 1 : 0);
  }
}

}  // namespace
