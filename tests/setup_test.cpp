// Set-up of the disassembler, white-box: what setup_app_data leaves in a
// zeroed record, the machine look-up, the byte-order probe and the hand-built
// bfd that the disassemble_info is initialised from.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "morvu_internal.h"
#include "recording_host.h"
#include "zeroed_call.h"
#include "test_helpers.h"

// libbfd's stand-in record for a name it does not know; bfd.h does not declare it.
extern "C" const bfd_arch_info_type bfd_default_arch_struct;

namespace {

using morvu_test::RecordingHost;

// Taken from the compiler's macros, so it checks the run-time probe independently. It is the byte
// order of the machine running the tests, not that of SPARC.
constexpr int expected_native_endian =
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? BFD_ENDIAN_LITTLE : BFD_ENDIAN_BIG;

using morvu_test::ZeroedCall;

// What every set-up leaves in dis_info, failed or not.
void expect_common_settings(const morvu::app_data &app, const RecordingHost &host) {
  const disassemble_info &info = app.dis_info;
  // dis_info points back at the app_data that contains it. A copied record would still point at
  // the old one, so a record has to stay where it was set up.
  EXPECT_EQ(info.application_data, &app);
  EXPECT_EQ(info.read_memory_func, morvu::morvu_read_memory_func);
  EXPECT_EQ(info.print_address_func, morvu::morvu_print_address_func);
  EXPECT_EQ(info.memory_error_func, morvu::morvu_memory_error_func);
  // Both sides are compared as plain addresses, so the check does not depend on the two function
  // types being spelled alike.
  EXPECT_EQ(reinterpret_cast<void *>(info.fprintf_func),
            reinterpret_cast<void *>(RecordingHost::on_printf));
  EXPECT_EQ(info.stream, &host);
  EXPECT_EQ(info.flavour, bfd_target_unknown_flavour);
  // InitFromBfd expects these same four values in a record that starts as 0xa5 bytes, so the
  // initialisation has to write them and cannot rely on zeroed memory.
  EXPECT_EQ(info.octets_per_byte, 1u);
  EXPECT_EQ(info.skip_zeroes, 16);
  EXPECT_EQ(info.skip_zeroes_at_end, 7);
  EXPECT_FALSE(info.disassembler_needs_relocs);
  // Checked against the probe and then against the compiler's answer, so a wrong probe cannot pass
  // merely by agreeing with itself.
  EXPECT_EQ(info.endian, morvu::native_endian());
  EXPECT_EQ(info.endian, expected_native_endian);
  EXPECT_EQ(info.display_endian, expected_native_endian);
  EXPECT_EQ(info.bytes_per_line, 0);
  // Holds after a failed look-up too: arch_info then points at libbfd's default record, so its
  // printable_name can still be read.
  EXPECT_NE(app.arch_info, nullptr);
  EXPECT_NE(app.mach_name, nullptr);
}

// An option string that set-up must accept. The two flags say which pointers lead into the
// record's own buffers; the last two fields describe the machine found.
struct SetupCase {
  const char *name;
  const char *options;
  bool options_text_expected;  // disassembler_options points at passed_options
  bool named_machine;          // mach_name points at mach_name_buf
  const char *printable_name;
  unsigned long mach;
};

// A row shows as its name in test listings and failure messages.
void PrintTo(const SetupCase &row, std::ostream *out) { *out << row.name; }

class SetupSucceeds : public testing::TestWithParam<SetupCase> {};

TEST_P(SetupSucceeds, LeavesACompleteRecord) {
  const SetupCase &c = GetParam();
  ZeroedCall call;
  morvu::setup_app_data(&call.app, c.options);
  const morvu::app_data &app = call.app;

  EXPECT_EQ(app.failed, 0);
  EXPECT_NE(app.print_insn_fn, nullptr);
  EXPECT_STREQ(app.arch_info->printable_name, c.printable_name);
  EXPECT_EQ(app.dis_info.arch, bfd_arch_sparc);
  EXPECT_EQ(app.dis_info.mach, c.mach);
  // Comparing addresses shows where the name came from: the record's own buffer when the options
  // named a machine, otherwise the string that native_arch_name returns.
  if (c.named_machine) {
    EXPECT_EQ(app.mach_name, app.mach_name_buf);
  } else {
    EXPECT_EQ(app.mach_name, morvu::native_arch_name());
    EXPECT_STREQ(app.mach_name, "sparc:v9b");
  }
  if (c.options_text_expected) {
    EXPECT_EQ(app.dis_info.disassembler_options, app.passed_options);
    // Empty in each row that expects a text, because a "mach=" item is taken out and not passed
    // on.
    EXPECT_STREQ(app.dis_info.disassembler_options, "");
  } else {
    EXPECT_EQ(app.dis_info.disassembler_options, nullptr);
  }
  expect_common_settings(app, call.host);
  // The warm-up call prints nothing and sends no event.
  EXPECT_TRUE(call.host.records.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Options, SetupSucceeds,
    testing::Values(
        SetupCase{"NoOptionString", nullptr, false, false, "sparc:v9b", bfd_mach_sparc_v9b},
        SetupCase{"EmptyOptionString", "", true, false, "sparc:v9b", bfd_mach_sparc_v9b},
        SetupCase{"NamedMachineOnly", "mach=sparc:v9", true, true, "sparc:v9", bfd_mach_sparc_v9},
        // The table's own spelling is what the record carries.
        SetupCase{"NameInOtherCase", "mach=SPARC:V9A", true, true, "sparc:v9a",
                  bfd_mach_sparc_v9a}),
    morvu_test::CaseName());

// A failed set-up still fills in dis_info, but leaves print_insn_fn null and sets failed.
TEST(SetupFails, UnknownMachineStillInstallsTheCallbacks) {
  ZeroedCall call;
  morvu::setup_app_data(&call.app, "mach=nonesuch");
  const morvu::app_data &app = call.app;

  EXPECT_EQ(app.failed, 1);
  EXPECT_EQ(app.print_insn_fn, nullptr);
  EXPECT_EQ(app.arch_info, &bfd_default_arch_struct);
  EXPECT_STREQ(app.arch_info->printable_name, "unknown");
  EXPECT_EQ(app.mach_name, app.mach_name_buf);
  EXPECT_STREQ(app.mach_name, "nonesuch");
  EXPECT_EQ(app.dis_info.disassembler_options, app.passed_options);
  // This variable lies outside the record, so its value outlasts this call.
  EXPECT_EQ(morvu::native_mach_warned, 1);
  expect_common_settings(app, call.host);

  // The message goes out through the call's printf callback, in three writes.
  ASSERT_GE(call.host.records.size(), 3u);
  EXPECT_EQ(call.host.records[0].text, "morvu: ");
  // The format is recorded unexpanded next to the finished text, which shows that the name is
  // passed as an argument and never used as a format.
  EXPECT_EQ(call.host.records[1].format, "bad mach=%s");
  EXPECT_EQ(call.host.records[1].text, "bad mach=nonesuch");
  EXPECT_EQ(call.host.records[2].text, "\n");
}

TEST(SetupDefaults, NullCallbacksGetTheirDefaults) {
  morvu::app_data app;
  // With the whole record zeroed, both callbacks and both streams are null, unlike in ZeroedCall.
  memset(&app, 0, sizeof app);
  morvu::setup_app_data(&app, nullptr);
  EXPECT_NE(app.event_callback, nullptr);
  EXPECT_NE(app.printf_callback, nullptr);
  EXPECT_EQ(app.printf_stream, stdout);
  // dis_info must carry the default and not the null it replaces, so the defaults have to be in
  // place before dis_info takes its copies.
  EXPECT_EQ(reinterpret_cast<void *>(app.dis_info.fprintf_func),
            reinterpret_cast<void *>(app.printf_callback));
  EXPECT_EQ(app.dis_info.stream, stdout);
}

// ---------------------------------------------------------------------------
// Machine look-up
// ---------------------------------------------------------------------------

struct ArchCase {
  const char *name;  // as given to the look-up
  const char *printable_name;
  bfd_architecture arch;
  unsigned long mach;
};

void PrintTo(const ArchCase &row, std::ostream *out) { *out << row.name; }

class FindArchInfo : public testing::TestWithParam<ArchCase> {};

TEST_P(FindArchInfo, GivesTheTableRecordOrTheDefault) {
  const ArchCase &c = GetParam();
  const bfd_arch_info_type *info = morvu::find_arch_info(c.name);
  // The look-up reports an unknown name through the default record and never through null; the
  // checks below dereference the result.
  ASSERT_NE(info, nullptr);
  EXPECT_STREQ(info->printable_name, c.printable_name);
  EXPECT_EQ(info->arch, c.arch);
  EXPECT_EQ(info->mach, c.mach);
  // The text "unknown" alone would not prove which record came back, so the address is compared as
  // well.
  if (c.arch == bfd_arch_unknown) {
    EXPECT_EQ(info, &bfd_default_arch_struct);
  }
}

// Letter case is ignored: "SPARC:V9B" finds "sparc:v9b". A known family is not enough:
// "sparc:nonesuch" gives the default record, not plain sparc.
INSTANTIATE_TEST_SUITE_P(
    Names, FindArchInfo,
    testing::Values(ArchCase{"sparc:v9", "sparc:v9", bfd_arch_sparc, bfd_mach_sparc_v9},
                    ArchCase{"SPARC:V9B", "sparc:v9b", bfd_arch_sparc, bfd_mach_sparc_v9b},
                    ArchCase{"sparc:nonesuch", "unknown", bfd_arch_unknown, 0},
                    ArchCase{"i386", "unknown", bfd_arch_unknown, 0}));

// ---------------------------------------------------------------------------
// Byte order and the hand-built bfd
// ---------------------------------------------------------------------------

TEST(NativeEndian, MatchesTheCompilersByteOrder) {
  EXPECT_EQ(morvu::native_endian(), expected_native_endian);
}

// Reading through unsigned char is allowed for an object of any type and takes in its padding
// bytes. A size of zero gives true.
bool all_zero(const void *data, size_t size) {
  const unsigned char *bytes = static_cast<const unsigned char *>(data);
  for (size_t i = 0; i < size; ++i)
    if (bytes[i] != 0) return false;
  return true;
}

TEST(GetNativeBfd, ClearsBothRecordsAndSetsOnlyTheTargetAndMachine) {
  const bfd_arch_info_type *arch_info = morvu::find_arch_info("sparc:v9b");
  bfd abfd;
  bfd_target target;
  memset(&abfd, 0xa5, sizeof abfd);  // stale bytes that the call must clear
  memset(&target, 0xa5, sizeof target);

  EXPECT_EQ(morvu::get_native_bfd(arch_info, &abfd, &target), &abfd);
  // The bfd only points at the target, so the caller must keep both alive while the bfd is in use.
  EXPECT_EQ(abfd.xvec, &target);
  EXPECT_EQ(abfd.arch_info, arch_info);
  EXPECT_EQ(target.flavour, bfd_target_unknown_flavour);
  EXPECT_EQ(target.byteorder, expected_native_endian);

  // Everything else, padding included, is zero.
  bfd rest_of_bfd;
  // memcpy carries the padding over as well; a plain structure assignment need not, and the zero
  // check would then prove nothing about it.
  memcpy(&rest_of_bfd, &abfd, sizeof abfd);
  rest_of_bfd.xvec = nullptr;
  rest_of_bfd.arch_info = nullptr;
  EXPECT_TRUE(all_zero(&rest_of_bfd, sizeof rest_of_bfd));
  bfd_target rest_of_target;
  memcpy(&rest_of_target, &target, sizeof target);
  // Only byteorder is reset here. The flavour set above needs no reset, since
  // bfd_target_unknown_flavour is itself zero.
  rest_of_target.byteorder = static_cast<bfd_endian>(0);
  EXPECT_TRUE(all_zero(&rest_of_target, sizeof rest_of_target));
}

// init_disassemble_info_from_bfd takes the byte order from the bfd's target,
// not from the probe.
class InitFromBfd : public testing::TestWithParam<bfd_endian> {};

TEST_P(InitFromBfd, CopiesTheBfdsSettings) {
  const bfd_endian byte_order = GetParam();
  const bfd_arch_info_type *arch_info = morvu::find_arch_info("sparc:v9");
  bfd abfd;
  bfd_target target;
  morvu::get_native_bfd(arch_info, &abfd, &target);
  // Replaces the order that get_native_bfd filled in. One of the two parameters is always the
  // opposite of this machine's order, so an initialisation that asked the probe would fail that
  // case.
  target.byteorder = byte_order;
  RecordingHost host;
  disassemble_info info;
  // Stale bytes make a field that the call forgets to set show up below.
  memset(&info, 0xa5, sizeof info);
  const char options[] = "some,options";

  morvu::init_disassemble_info_from_bfd(&info, &host, RecordingHost::on_printf, &abfd, options);

  EXPECT_EQ(info.stream, &host);
  EXPECT_EQ(reinterpret_cast<void *>(info.fprintf_func),
            reinterpret_cast<void *>(RecordingHost::on_printf));
  EXPECT_EQ(info.flavour, bfd_target_unknown_flavour);
  EXPECT_EQ(info.arch, bfd_arch_sparc);
  EXPECT_EQ(info.mach, bfd_mach_sparc_v9);
  // The same pointer must come back, so the option text is not copied and has to outlive the
  // disassemble_info.
  EXPECT_EQ(info.disassembler_options, options);
  EXPECT_EQ(info.octets_per_byte, 1u);
  EXPECT_EQ(info.skip_zeroes, 16);
  EXPECT_EQ(info.skip_zeroes_at_end, 7);
  EXPECT_FALSE(info.disassembler_needs_relocs);
  EXPECT_EQ(info.endian, byte_order);
  EXPECT_EQ(info.display_endian, byte_order);
  EXPECT_EQ(info.bytes_per_line, 0);
  // The call clears this field, so a caller that needs application_data has to set it afterwards.
  EXPECT_EQ(info.application_data, nullptr);
  EXPECT_TRUE(host.records.empty());
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, InitFromBfd,
                         testing::Values(BFD_ENDIAN_BIG, BFD_ENDIAN_LITTLE),
                         [](const testing::TestParamInfo<bfd_endian> &row) {
                           return std::string(row.param == BFD_ENDIAN_BIG ? "Big" : "Little");
                         });

}  // namespace
