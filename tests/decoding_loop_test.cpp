// The decoding loop and its event stream through the loaded module, and the
// two callbacks that it hands to libopcodes (white-box): the memory reader's
// bounds, the address offer and the memory-error message.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "morvu_internal.h"
#include "recording_host.h"
#include "test_helpers.h"
#include "zeroed_call.h"

namespace {

using morvu_test::address_digits;
using morvu_test::Record;
using morvu_test::RecordingHost;

using Lines = std::vector<std::string>;

constexpr uint64_t start = 0x10000;

// Host-order words and their text from
//   sparc64-linux-gnu-objdump -D -z -b binary -m sparc:v9b -EB --adjust-vma=0x10000
// run on the words' big-endian bytes; addresses widened to the 16 digits that
// the plug-in writes (objdump drops leading zeros).
struct Insn {
  uint32_t word;
  const char *text;
};
const Insn sample_block[] = {
    {0x01000000, "nop "},                                       // 10000
    {0x03048d15, "sethi  %hi(0x12345400), %g1"},                // 10004
    {0x82106078, "or  %g1, 0x78, %g1\t! 0x0000000012345478"},   // 10008
    {0x40000010, "call  0x000000000001004c"},                   // 1000c
    {0x81c7e008, "ret "},                                       // 10010
    {0x10800004, "b  0x0000000000010024"},                      // 10014
    {0xffffffff, "unknown"},                                    // 10018
    {0x00000000, "illtrap  0"},                                 // 1001c
};

std::vector<uint32_t> words_of(const Insn *begin, const Insn *end) {
  std::vector<uint32_t> words;
  for (const Insn *insn = begin; insn != end; ++insn) words.push_back(insn->word);
  return words;
}

std::vector<const Record *> printf_calls(const RecordingHost &host) {
  std::vector<const Record *> calls;
  for (const Record &record : host.records)
    if (record.channel == Record::printf_call) calls.push_back(&record);
  return calls;
}

TEST(DecodingLoop, PrintsTheOraclesText) {
  RecordingHost host;
  const std::vector<uint32_t> words = words_of(std::begin(sample_block), std::end(sample_block));
  EXPECT_EQ(host.decode_words(start, words, nullptr, 1), start + 4 * words.size());
  std::string expected;
  for (const Insn &insn : sample_block) expected += std::string(insn.text) + "\n";
  EXPECT_EQ(host.printed(), expected);
}

// The whole stream with arguments, the host taking every address: each
// "/insn" carries the next instruction's address, "addr/" the address named,
// and no "/insns" ends a block decoded to its end.
TEST(DecodingLoop, ExactEventSequence) {
  RecordingHost host;
  host.take_addresses = true;
  const std::vector<uint32_t> words = words_of(std::begin(sample_block), std::end(sample_block));
  host.decode_words(start, words);
  // The attributes follow libopcodes' instruction information: the annotated
  // or is a 4-byte data reference, call a jump to subroutine, ret and b
  // branches, each with one delay slot; the undecodable word an unknown kind.
  const Lines expected = {"insns 10000",
                          "mach name='sparc:v9b'",
                          "insn 10000",
                          "/insn 10004",
                          "insn 10004",
                          "/insn 10008",
                          "insn 10008",
                          "addr/ 12345478",
                          "/insn type='dref' dsize='4' 1000c",
                          "insn 1000c",
                          "addr/ 1004c",
                          "/insn type='jsr' delay='1' 10010",
                          "insn 10010",
                          "/insn type='branch' delay='1' 10014",
                          "insn 10014",
                          "addr/ 10024",
                          "/insn type='branch' delay='1' 10018",
                          "insn 10018",
                          "/insn type='unknown' 1001c",
                          "insn 1001c",
                          "/insn 10020"};
  EXPECT_EQ(host.event_lines(), expected);
  // The host took the addresses, so no address text was written.
  EXPECT_EQ(host.printed(),
            "nop sethi  %hi(0x12345400), %g1or  %g1, 0x78, %g1\t! call  ret b  unknownilltrap  0");
}

// The machine-name event names the table's record, and "/insns" appears only
// after a failure.
TEST(DecodingLoop, MachineEventAndFailureClose) {
  RecordingHost host;
  const std::vector<uint32_t> words = {0x01000000};
  EXPECT_EQ(host.decode(0x2000, 0x2008, words.data(), 4, "mach=sparc:v9"), 0x2004u);
  EXPECT_EQ(host.event_lines(), (Lines{"insns 2000", "mach name='sparc:v9'", "insn 2000",
                                      "/insn 2004", "insn 2004", "/insns 2004"}));
}

// Events and printf calls in arrival order: each address offer sits at its
// place in the text, followed by the address text the host left to us, and
// the newline follows the closing event. (objdump --adjust-vma=0x10000 on
// sethi; or; call: "call  0x10048".)
TEST(DecodingLoop, OrderAcrossChannels) {
  RecordingHost host;
  const std::vector<uint32_t> words = words_of(sample_block + 1, sample_block + 4);
  host.decode_words(start, words, nullptr, 1);
  EXPECT_EQ(host.interleaved(),
            "{insns}{mach name='%s'}"
            "{insn}sethi  %hi(0x12345400), %g1{/insn}\n"
            "{insn}or  %g1, 0x78, %g1\t! {addr/}0x0000000012345478{/insn type='dref' dsize='4'}\n"
            "{insn}call  {addr/}0x0000000000010048{/insn type='jsr' delay='1'}\n");
}

// A block whose last instruction ends at the top of the address space: the
// next address wraps to 0, which is past the block, not an instruction of it.
TEST(DecodingLoop, StopsAtTheTopOfTheAddressSpace) {
  const std::vector<uint32_t> words = {0x01000000, 0x01000000};  // objdump: "nop "
  RecordingHost host;
  EXPECT_EQ(host.decode(UINT64_MAX - 7, UINT64_MAX, words.data(), 8, nullptr, 1), 0u);
  EXPECT_EQ(host.event_lines(),
            (Lines{"insns fffffffffffffff8", "mach name='sparc:v9b'", "insn fffffffffffffff8",
                   "/insn fffffffffffffffc", "insn fffffffffffffffc", "/insn 0"}));
  EXPECT_EQ(host.printed(), "nop \nnop \n");
}

// ---------------------------------------------------------------------------
// The loop's own rules, with a stand-in for the print function that the
// "insns" event installs once set-up is done.
// ---------------------------------------------------------------------------

struct StandIn {
  std::vector<int> results;  // one per print call; -1 once they run out
  int bytes_per_line = 0;    // put into dis_info together with the stand-in
  // insn_info_valid, branch_delay_insns, data_size and insn_type at each call
  std::vector<std::vector<int>> fields_seen;
};
StandIn stand_in;
morvu::app_data *stand_in_app = nullptr;

int stand_in_print(bfd_vma, disassemble_info *info) {
  stand_in.fields_seen.push_back({info->insn_info_valid, info->branch_delay_insns,
                                  info->data_size, static_cast<int>(info->insn_type)});
  // What a print function may leave behind for the closing text.
  info->insn_info_valid = 1;
  info->branch_delay_insns = 2;
  info->data_size = 8;
  info->insn_type = dis_jsr;
  const size_t call = stand_in.fields_seen.size() - 1;
  return call < stand_in.results.size() ? stand_in.results[call] : -1;
}

void *install_stand_in(void *stream, const char *event, void *argument) {
  if (strcmp(event, "insns") == 0) {
    stand_in_app->print_insn_fn = stand_in_print;
    stand_in_app->dis_info.bytes_per_line = stand_in.bytes_per_line;
  }
  return RecordingHost::on_event(stream, event, argument);
}

struct LoopCase {
  const char *name;
  std::vector<int> results;
  int bytes_per_line;
  uint64_t stop;
  Lines events;
  const char *printed;  // newlines, asked for after each decoded instruction
};

void PrintTo(const LoopCase &row, std::ostream *out) { *out << row.name; }

class LoopRules : public testing::TestWithParam<LoopCase> {};

TEST_P(LoopRules, WithAStandInPrintFunction) {
  const LoopCase &c = GetParam();
  stand_in = StandIn{c.results, c.bytes_per_line, {}};
  morvu_test::ZeroedCall call;
  stand_in_app = &call.app;
  call.app.event_callback = install_stand_in;
  call.app.range_start = 0x1000;
  call.app.range_end = 0x1008;
  call.app.newline_after_insn = 1;

  EXPECT_EQ(morvu::decode(&call.app, nullptr), c.stop);
  EXPECT_EQ(call.host.event_lines(), c.events);
  EXPECT_EQ(call.host.printed(), c.printed);
  // The four fields are cleared before every print call.
  EXPECT_EQ(stand_in.fields_seen.size(), c.results.size());
  for (const std::vector<int> &fields : stand_in.fields_seen)
    EXPECT_EQ(fields, (std::vector<int>{0, 0, 0, 0}));
}

// The closing texts carry what the stand-in leaves: a jsr with a data size of
// 8 and two delay slots.
INSTANTIATE_TEST_SUITE_P(
    PrintResults, LoopRules,
    testing::Values(
        LoopCase{"ZeroIsAFailure",
                 {4, 0},
                 0,
                 0x1004,
                 {"insns 1000", "mach name='sparc:v9b'", "insn 1000",
                  "/insn type='jsr' dsize='8' delay='2' 1004", "insn 1004", "/insns 1004"},
                 "\n"},
        LoopCase{"NegativeIsAFailure",
                 {4, -1},
                 0,
                 0x1004,
                 {"insns 1000", "mach name='sparc:v9b'", "insn 1000",
                  "/insn type='jsr' dsize='8' delay='2' 1004", "insn 1004", "/insns 1004"},
                 "\n"},
        LoopCase{"CountsAdvanceTheAddress",
                 {4, 4},
                 0,
                 0x1008,
                 {"insns 1000", "mach name='sparc:v9b'", "insn 1000",
                  "/insn type='jsr' dsize='8' delay='2' 1004", "insn 1004",
                  "/insn type='jsr' dsize='8' delay='2' 1008"},
                 "\n\n"},
        // Sent right after the machine, its int argument sign-extended.
        LoopCase{"BytesPerLineEvent",
                 {8},
                 -2,
                 0x1008,
                 {"insns 1000", "mach name='sparc:v9b'",
                  "format bytes-per-line='%p'/ fffffffffffffffe", "insn 1000",
                  "/insn type='jsr' dsize='8' delay='2' 1008"},
                 "\n"}),
    morvu_test::CaseName());

// ---------------------------------------------------------------------------
// Address offer
// ---------------------------------------------------------------------------

struct OfferCase {
  const char *name;
  uint64_t start;
  bool host_takes;
  const char *offer_event;   // the call's target offered to the host
  const char *address_text;  // what the plug-in writes for it
};

// A row shows as its name in test listings and failure messages.
void PrintTo(const OfferCase &row, std::ostream *out) { *out << row.name; }

class AddressOffer : public testing::TestWithParam<OfferCase> {};

TEST_P(AddressOffer, TextOnlyWhenTheHostLeavesIt) {
  const OfferCase &c = GetParam();
  RecordingHost host;
  host.take_addresses = c.host_takes;
  // objdump: 40 00 00 10 is "call  <address + 0x40>".
  host.decode_words(c.start, {0x40000010});

  const std::vector<const Record *> calls = printf_calls(host);
  std::string address_calls;
  int address_call_count = 0;
  for (const Record *call : calls) {
    if (call->format != "0x%s") continue;
    ++address_call_count;
    address_calls += call->text;
  }
  EXPECT_EQ(address_call_count, c.host_takes ? 0 : 1);
  EXPECT_EQ(address_calls, c.address_text);
  EXPECT_EQ(host.printed(), std::string("call  ") + c.address_text);
  const Lines events = host.event_lines();
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[3], c.offer_event);
}

INSTANTIATE_TEST_SUITE_P(
    Offers, AddressOffer,
    testing::Values(OfferCase{"HostTakesIt", start, true, "addr/ 10040", ""},
                    OfferCase{"HostLeavesIt", start, false, "addr/ 10040", "0x0000000000010040"},
                    // objdump --adjust-vma=0xfedcba9876540000: "call  0xfedcba9876540040"
                    OfferCase{"HostLeavesAWideOne", 0xfedcba9876540000, false,
                              "addr/ fedcba9876540040", "0xfedcba9876540040"}),
    morvu_test::CaseName());

// ---------------------------------------------------------------------------
// A refused instruction word
// ---------------------------------------------------------------------------

TEST(RefusedWord, OneOutOfBoundsCallWithSixteenDigits) {
  for (const uint64_t address : {uint64_t{0x10000}, uint64_t{0xfedcba9876540000}}) {
    RecordingHost host;
    const uint32_t word = 0x01000000;
    EXPECT_EQ(host.decode(address, address + 4, &word, 3, nullptr, 1), address);
    const std::vector<const Record *> calls = printf_calls(host);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0]->format, "Address 0x%s is out of bounds.\n");
    EXPECT_EQ(calls[0]->text, "Address 0x" + address_digits(address) + " is out of bounds.\n");
    EXPECT_EQ(host.interleaved(),
              "{insns}{mach name='%s'}{insn}" + calls[0]->text + "{/insns}");
  }
}

int count_calls(const RecordingHost &host) { return static_cast<int>(printf_calls(host).size()); }

TEST(MemoryErrorFunc, OtherStatusesAreUnknownErrors) {
  RecordingHost host;
  morvu::app_data app;
  memset(&app, 0, sizeof app);
  app.dis_info.fprintf_func = reinterpret_cast<fprintf_ftype>(RecordingHost::on_printf);
  app.dis_info.stream = &host;

  morvu::morvu_memory_error_func(7, 0x1234, &app.dis_info);
  ASSERT_EQ(count_calls(host), 1);
  EXPECT_EQ(host.records[0].format, "Unknown error %d\n");
  EXPECT_EQ(host.records[0].text, "Unknown error 7\n");

  morvu::morvu_memory_error_func(morvu::read_refused_status, 0x1234, &app.dis_info);
  ASSERT_EQ(count_calls(host), 2);
  EXPECT_EQ(host.records[1].text, "Address 0x0000000000001234 is out of bounds.\n");
}

// ---------------------------------------------------------------------------
// The sethi annotation reads the words before an instruction; a block never
// lends one from before its start, even when the host's memory holds one.
// ---------------------------------------------------------------------------

struct AnnotationCase {
  const char *name;
  std::vector<uint32_t> memory;  // host memory; the block starts at `first`
  size_t first;
  Lines expected_events;
  const char *expected_text;
};

void PrintTo(const AnnotationCase &row, std::ostream *out) { *out << row.name; }

class SethiAnnotation : public testing::TestWithParam<AnnotationCase> {};

TEST_P(SethiAnnotation, DrawnOnlyFromInsideTheBlock) {
  const AnnotationCase &c = GetParam();
  RecordingHost host;
  host.take_addresses = true;
  const uint64_t block_length = (c.memory.size() - c.first) * 4;
  host.decode(start, start + block_length, c.memory.data() + c.first, block_length);
  EXPECT_EQ(host.event_lines(), c.expected_events);
  EXPECT_EQ(host.printed(), c.expected_text);
}

// Words: 03 04 8d 15 "sethi  %hi(0x12345400), %g1"; 82 10 60 78
// "or  %g1, 0x78, %g1", annotated "\t! 0x12345478" after that sethi; 40 00 00 10
// "call  <address + 0x40>" (objdump shows the annotation through a call's delay
// slot too: sethi; call; or gives "or  %g1, 0x78, %g1\t! 0x12345478").
INSTANTIATE_TEST_SUITE_P(
    Blocks, SethiAnnotation,
    testing::Values(
        AnnotationCase{"SethiInsideTheBlock",
                       {0x03048d15, 0x82106078},
                       0,
                       {"insns 10000", "mach name='sparc:v9b'", "insn 10000", "/insn 10004",
                        "insn 10004", "addr/ 12345478", "/insn type='dref' dsize='4' 10008"},
                       "sethi  %hi(0x12345400), %g1or  %g1, 0x78, %g1\t! "},
        AnnotationCase{"SethiJustBeforeTheBlock",
                       {0x03048d15, 0x82106078},
                       1,
                       {"insns 10000", "mach name='sparc:v9b'", "insn 10000", "/insn 10004"},
                       "or  %g1, 0x78, %g1"},
        AnnotationCase{"SethiTwoWordsBackInsideTheBlock",
                       {0x03048d15, 0x40000010, 0x82106078},
                       0,
                       {"insns 10000", "mach name='sparc:v9b'", "insn 10000", "/insn 10004",
                        "insn 10004", "addr/ 10044", "/insn type='jsr' delay='1' 10008",
                        "insn 10008", "addr/ 12345478", "/insn type='dref' dsize='4' 1000c"},
                       "sethi  %hi(0x12345400), %g1call  or  %g1, 0x78, %g1\t! "},
        AnnotationCase{"SethiBeforeTheDelayedCall",
                       {0x03048d15, 0x40000010, 0x82106078},
                       1,
                       {"insns 10000", "mach name='sparc:v9b'", "insn 10000", "addr/ 10040",
                        "/insn type='jsr' delay='1' 10004", "insn 10004", "/insn 10008"},
                       "call  or  %g1, 0x78, %g1"}),
    morvu_test::CaseName());

// ---------------------------------------------------------------------------
// Memory reader bounds, white-box: block [0x1000, 0x1004) over an 8-byte
// buffer (unless a row says otherwise).
// ---------------------------------------------------------------------------

struct ReadCase {
  const char *name;
  uint64_t address;
  unsigned int length;
  int status;
  uint64_t buffer_length = 8;
  uint64_t range_start = 0x1000;
};

void PrintTo(const ReadCase &row, std::ostream *out) { *out << row.name; }

class ReaderBounds : public testing::TestWithParam<ReadCase> {};

TEST_P(ReaderBounds, ServesOnlyWhollyInsideTheBuffer) {
  const ReadCase &c = GetParam();
  // The buffer's 8 bytes lie inside the test's own memory, so that a read
  // served wrongly just outside them shows as a wrong status, not a fault.
  static const unsigned char memory[48] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                           0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};
  const unsigned char *const buffer = memory + 16;
  morvu::app_data app;
  memset(&app, 0, sizeof app);
  app.range_start = c.range_start;
  app.range_end = 0x1004;  // plays no part in the reader's bounds
  app.buffer = buffer;
  app.buffer_length = c.buffer_length;
  app.dis_info.application_data = &app;
  RecordingHost host;
  app.dis_info.fprintf_func = reinterpret_cast<fprintf_ftype>(RecordingHost::on_printf);
  app.dis_info.stream = &host;

  // A wrongly served read writes into the destination (the largest ones fault).
  unsigned char destination[48];
  memset(destination, 0xee, sizeof destination);
  EXPECT_EQ(morvu::morvu_read_memory_func(c.address, destination, c.length, &app.dis_info),
            c.status);

  unsigned char expected[48];
  memset(expected, 0xee, sizeof expected);
  if (c.status == 0) memcpy(expected, buffer + (c.address - c.range_start), c.length);
  EXPECT_EQ(memcmp(destination, expected, sizeof expected), 0);
  EXPECT_TRUE(host.records.empty());  // a refusal prints nothing itself
}

INSTANTIATE_TEST_SUITE_P(
    Reads, ReaderBounds,
    testing::Values(ReadCase{"FirstWord", 0x1000, 4, 0},
                    ReadCase{"WordPastRangeEndInBuffer", 0x1004, 4, 0},
                    ReadCase{"WholeBuffer", 0x1000, 8, 0},
                    ReadCase{"ZeroBytesAtTheEnd", 0x1008, 0, 0},
                    ReadCase{"OneByteTooFar", 0x1005, 4, morvu::read_refused_status},
                    ReadCase{"OneByteTooLong", 0x1000, 9, morvu::read_refused_status},
                    ReadCase{"ZeroBytesPastTheEnd", 0x1009, 0, morvu::read_refused_status},
                    ReadCase{"WordBeforeTheBlock", 0x0ffc, 4, morvu::read_refused_status},
                    ReadCase{"ByteBeforeTheBlock", 0x0fff, 1, morvu::read_refused_status},
                    // With a length that covers the whole address space, the
                    // offset of a word before the block no longer wraps out of
                    // bounds; the read is still refused.
                    ReadCase{"BeforeTheBlockInAHugeBuffer", 0x0ff8, 4, morvu::read_refused_status,
                             UINT64_MAX},
                    ReadCase{"OffsetWrapsAround", UINT64_MAX, 4, morvu::read_refused_status},
                    ReadCase{"LengthWrapsAround", 0x1004, UINT32_MAX, morvu::read_refused_status},
                    // Offset 2^64-16 plus 32 bytes overflows 64 bits (to 16),
                    // which a sum compared with the length would take as inside.
                    ReadCase{"OffsetPlusLengthOverflows", UINT64_MAX - 15, 32,
                             morvu::read_refused_status, UINT64_MAX, 0}),
    morvu_test::CaseName());

// ---------------------------------------------------------------------------
// Failed set-up: the opening events, then "/insns" with the start.
// ---------------------------------------------------------------------------

class FailedSetUp : public testing::TestWithParam<uint64_t> {};

TEST_P(FailedSetUp, OpensAndClosesTheBlockAtItsStart) {
  const uint64_t length = GetParam();
  const std::vector<uint32_t> words = {0x01000000, 0x01000000};
  RecordingHost host;
  EXPECT_EQ(host.decode(start, start + length, words.data(), length, "mach=nonesuch", 1), start);
  EXPECT_EQ(host.event_lines(), (Lines{"insns 10000", "mach name='unknown'", "/insns 10000"}));

  // The message (three writes, quoting the name as given) and the help come
  // before the first event; nothing is printed after it.
  ASSERT_GE(host.records.size(), 4u);
  EXPECT_EQ(host.records[0].text, "morvu: ");
  EXPECT_EQ(host.records[1].text, "bad mach=nonesuch");
  EXPECT_EQ(host.records[2].text, "\n");
  size_t first_event = 0;
  while (host.records[first_event].channel != Record::event) ++first_event;
  EXPECT_EQ(host.records.size() - first_event, 3u);
}

INSTANTIATE_TEST_SUITE_P(Ranges, FailedSetUp, testing::Values(0u, 8u),
                         [](const testing::TestParamInfo<uint64_t> &row) {
                           return row.param == 0 ? std::string("EmptyRange")
                                                  : std::string("TwoWords");
                         });

}  // namespace
