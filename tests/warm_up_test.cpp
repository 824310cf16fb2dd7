// The warm-up call that prepares the print function during set-up: that set-up
// makes it, what it swaps and puts back, that the host sees none of it, and
// that a call's output does not depend on the machines that earlier calls used.
//
// Linked with --wrap=print_insn_sparc, so the print function that libopcodes
// hands the plug-in objects in this test is the recorder below, which notes
// each call and forwards to libopcodes. The module is linked normally.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fresh_module.h"
#include "morvu_internal.h"
#include "recording_host.h"
#include "zeroed_call.h"

namespace {

// A call of the SPARC print function, as the recorder saw it.
struct SparcPrintCall {
  bfd_vma address;
  decltype(disassemble_info::read_memory_func) reader;
  fprintf_ftype printer;
  size_t records_before;  // what the host had received by then
};
std::vector<SparcPrintCall> sparc_print_calls;
const morvu_test::RecordingHost *sparc_print_host = nullptr;

}  // namespace

extern "C" int __real_print_insn_sparc(bfd_vma address, disassemble_info *info);
extern "C" int __wrap_print_insn_sparc(bfd_vma address, disassemble_info *info) {
  sparc_print_calls.push_back({address, info->read_memory_func, info->fprintf_func,
                               sparc_print_host != nullptr ? sparc_print_host->records.size() : 0});
  return __real_print_insn_sparc(address, info);
}

namespace {

using morvu_test::Record;
using morvu_test::RecordingHost;

// Runs one call through the plug-in objects linked into this test.
void decode_through_objects(morvu_test::ZeroedCall &call, uint64_t start,
                            const std::vector<uint32_t> &words, const char *options) {
  sparc_print_calls.clear();
  sparc_print_host = &call.host;
  call.app.range_start = start;
  call.app.range_end = start + 4 * words.size();
  call.app.buffer = reinterpret_cast<const unsigned char *>(words.data());
  call.app.buffer_length = 4 * words.size();
  morvu::decode(&call.app, options);
  sparc_print_host = nullptr;
}

TEST(WarmUp, SetUpPrintsOneZeroWordSilentlyBeforeTheFirstEvent) {
  const std::vector<uint32_t> words = {0x01000000, 0x01000000};  // nop; nop
  for (const char *options : {static_cast<const char *>(nullptr), "mach=sparc", ""}) {
    SCOPED_TRACE(options != nullptr ? options : "(no options)");
    morvu_test::ZeroedCall call;
    decode_through_objects(call, 0x4000, words, options);

    ASSERT_EQ(sparc_print_calls.size(), 1 + words.size());
    const SparcPrintCall &warm_up = sparc_print_calls[0];
    EXPECT_EQ(warm_up.address, 0u);
    EXPECT_EQ(warm_up.reader, morvu::read_zero_data_only);
    EXPECT_EQ(warm_up.printer, morvu::print_to_dev_null);
    EXPECT_EQ(warm_up.records_before, 0u);
    // The loop's calls read and print through the call's own callbacks.
    for (size_t i = 1; i < sparc_print_calls.size(); ++i) {
      EXPECT_EQ(sparc_print_calls[i].address, 0x4000 + 4 * (i - 1));
      EXPECT_EQ(sparc_print_calls[i].reader, morvu::morvu_read_memory_func);
      EXPECT_EQ(sparc_print_calls[i].printer,
                reinterpret_cast<fprintf_ftype>(RecordingHost::on_printf));
      EXPECT_GT(sparc_print_calls[i].records_before, 0u);
    }
    ASSERT_FALSE(call.host.records.empty());
    EXPECT_EQ(call.host.records[0].text, "insns");
  }
}

TEST(WarmUp, FailedSetUpMakesNoPrintCall) {
  morvu_test::ZeroedCall call;
  decode_through_objects(call, 0x4000, {0x01000000}, "mach=nonesuch");
  EXPECT_TRUE(sparc_print_calls.empty());
  EXPECT_EQ(call.host.event_lines(),
            (std::vector<std::string>{"insns 4000", "mach name='unknown'", "/insns 4000"}));
}

// What a stand-in print function saw while the warm-up ran.
struct PrintCall {
  bfd_vma address;
  decltype(disassemble_info::read_memory_func) reader;
  fprintf_ftype printer;
  int read_status;
  unsigned char bytes[4];
};
std::vector<PrintCall> print_calls;

int standin_print(bfd_vma address, disassemble_info *info) {
  PrintCall seen{address, info->read_memory_func, info->fprintf_func, 0, {1, 1, 1, 1}};
  seen.read_status = info->read_memory_func(address, seen.bytes, 4, info);
  info->fprintf_func(info->stream, "%s", "text");
  print_calls.push_back(seen);
  return -1;  // ignored
}

int unused_reader(bfd_vma, bfd_byte *, unsigned int, disassemble_info *) { return 5; }
int unused_printer(void *, const char *, ...) { return 99; }
void unused_address_printer(bfd_vma, disassemble_info *) {}
void unused_error_reporter(int, bfd_vma, disassemble_info *) {}

TEST(WarmUp, SwapsReaderAndPrinterForOneCallAtZeroThenPutsThemBack) {
  print_calls.clear();
  int stream = 0, app = 0;
  disassemble_info info;
  memset(&info, 0, sizeof info);
  info.read_memory_func = unused_reader;
  info.fprintf_func = unused_printer;
  info.stream = &stream;
  info.print_address_func = unused_address_printer;
  info.memory_error_func = unused_error_reporter;
  info.application_data = &app;

  morvu::parse_fake_insn(standin_print, &info);

  ASSERT_EQ(print_calls.size(), 1u);
  EXPECT_EQ(print_calls[0].address, 0u);
  EXPECT_EQ(print_calls[0].reader, morvu::read_zero_data_only);
  EXPECT_EQ(print_calls[0].printer, morvu::print_to_dev_null);
  EXPECT_EQ(print_calls[0].read_status, 0);
  EXPECT_EQ(std::vector<unsigned char>(print_calls[0].bytes, print_calls[0].bytes + 4),
            std::vector<unsigned char>(4, 0));
  EXPECT_EQ(info.read_memory_func, unused_reader);
  EXPECT_EQ(info.fprintf_func, unused_printer);
  EXPECT_EQ(info.stream, &stream);
  EXPECT_EQ(info.print_address_func, unused_address_printer);
  EXPECT_EQ(info.memory_error_func, unused_error_reporter);
  EXPECT_EQ(info.application_data, &app);
}

TEST(WarmUp, ZeroReaderWritesExactlyTheCountAskedFor) {
  for (const unsigned int length : {0u, 1u, 4u, 7u}) {
    for (const bfd_vma address : {bfd_vma{0}, bfd_vma{0x1234}, ~bfd_vma{0}}) {
      unsigned char bytes[16];
      memset(bytes, 0xa5, sizeof bytes);
      EXPECT_EQ(morvu::read_zero_data_only(address, bytes, length, nullptr), 0);
      for (unsigned int i = 0; i < sizeof bytes; ++i)
        ASSERT_EQ(bytes[i], i < length ? 0 : 0xa5) << "length " << length << ", byte " << i;
    }
  }
}

TEST(WarmUp, NullPrinterReturnsZeroWithoutReadingArguments) {
  EXPECT_EQ(morvu::print_to_dev_null(nullptr, "%s%s%n%d"), 0);
  EXPECT_EQ(morvu::print_to_dev_null(nullptr, "plain"), 0);
}

// Words whose text differs between the two machines (sparc64-linux-gnu-objdump
// -D -b binary -EB, -m sparc:v9b and -m sparc).
const std::vector<uint32_t> machine_words = {0x81f00000, 0xc4584000, 0x89b00702};
const char v9b_text[] = "done ldx  [ %g1 ], %g2fmuld8sux16  %f0, %f2, %f4";
const char sparc_text[] = "umac  %g0, %g0, %g0unknowncpop1  [ %g0 + %g2 ], %g4";
constexpr uint64_t block_start = 0x20000;

TEST(WarmUp, NothingReachesTheHostBeforeTheFirstEvent) {
  for (const char *options : {static_cast<const char *>(nullptr), "mach=sparc", "mach=sparc:v9b"}) {
    SCOPED_TRACE(options != nullptr ? options : "(no options)");
    RecordingHost host;
    host.decode_words(block_start, machine_words, options);
    ASSERT_FALSE(host.records.empty());
    EXPECT_EQ(host.records[0].channel, Record::event);
    EXPECT_EQ(host.records[0].text, "insns");
  }
}

TEST(WarmUp, EmptyRangeAndRangeWithoutZeroGetOnlyTheOpeningEvents) {
  RecordingHost empty;
  EXPECT_EQ(empty.decode(block_start, block_start, nullptr, 0), block_start);
  ASSERT_EQ(empty.records.size(), 2u);
  EXPECT_EQ(empty.records[0].text, "insns");
  EXPECT_EQ(empty.records[1].text, "mach name='%s'");
}

TEST(WarmUp, FirstInstructionIsReadFromTheHostBuffer) {
  RecordingHost host;
  // A zero word would print as "illtrap  0"; the buffer holds ldx.
  host.decode_words(block_start, {0xc4584000});
  EXPECT_EQ(host.printed(), "ldx  [ %g1 ], %g2");
  EXPECT_EQ(host.interleaved(), "{insns}{mach name='%s'}{insn}ldx  [ %g1 ], %g2{/insn}");
}

std::string output_of(const morvu_test::FreshModule &module, const char *options) {
  RecordingHost host;
  module.decode_words(host, block_start, machine_words, options);
  return host.interleaved();
}

// The print function keeps process-wide tables for one machine; each call's
// output must match the first call of a freshly loaded module.
TEST(WarmUp, AlternatingMachinesGiveFreshOutput) {
  const char *const sequence[] = {"mach=sparc", "mach=sparc:v9b", "mach=sparc", "mach=sparc:v9b"};
  for (const char *options : sequence) {
    SCOPED_TRACE(options);
    const morvu_test::FreshModule fresh = morvu_test::FreshModule::load(MORVU_PLUGIN_PATH);
    const std::string expected = output_of(fresh, options);
    RecordingHost host;
    host.decode_words(block_start, machine_words, options);
    EXPECT_EQ(host.interleaved(), expected);
    EXPECT_EQ(host.printed(), strcmp(options, "mach=sparc") == 0 ? sparc_text : v9b_text);
  }
}

}  // namespace
