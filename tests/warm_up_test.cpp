// The warm-up call that prepares the print function during set-up: what it
// swaps and puts back, that the host sees none of it, and that a call's output
// does not depend on the machines that earlier calls used.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fresh_module.h"
#include "morvu_internal.h"
#include "recording_host.h"

namespace {

using morvu_test::Record;
using morvu_test::RecordingHost;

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
