// The option string: how items are split, recognised, cut and passed on.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "morvu_internal.h"
#include "recording_host.h"
#include "zeroed_call.h"

namespace {

// Any non-zero value that no table row puts in its options will do. The record starts zeroed, so a
// stray terminator, or text written one byte too far, changes this byte.
constexpr char canary = 0x7f;

// One option string and what the parse must leave: mach_name is the text in mach_name_buf, passed
// is at most the first 255 bytes of passed_options, and help_prints counts whole help texts, not
// lines.
struct OptionsCase {
  const char *name;
  std::string options;
  std::string mach_name;
  std::string passed;
  int help_prints;
};

void PrintTo(const OptionsCase &c, std::ostream *os) {
  *os << c.name;
}

std::string run(char c, size_t count) { return std::string(count, c); }

// passed_options takes at most 255 bytes, commas included, and what does not fit is cut: items of
// 200 and 100 give 200 + 1 + 54 = 255. In the rows that start with 254 bytes, the next comma is
// byte 255 and the item behind it is lost. Items after that are still recognised, so a machine
// name there counts. A comma goes in only once some text has been passed, which is why ",,x,,"
// becomes "x,,". Machine names are cut to 63 characters.
const OptionsCase options_cases[] = {
    {"empty", "", "", "", 0},
    {"one_comma", ",", "", "", 0},
    {"empty_middle_item", "x,,y", "", "x,,y", 0},
    {"empty_first_item", ",x", "", "x", 0},
    {"empty_last_item", "x,", "", "x,", 0},
    {"empty_items_around", ",,x,,", "", "x,,", 0},
    {"used_as_written", " x , y ", "", " x , y ", 0},
    {"help_twice", "help,help", "", "", 2},
    {"help_between", "x,help,y", "", "x,y", 1},
    {"no_help_items", "HELP,Help,helpme, help,help ", "", "HELP,Help,helpme, help,help ", 0},
    {"mach", "mach=sparc:v9", "sparc:v9", "", 0},
    {"mach_between", "x,mach=sparc:v9,y", "sparc:v9", "x,y", 0},
    {"last_mach_wins", "mach=sparc:v9,mach=sparc", "sparc", "", 0},
    {"last_mach_empty", "mach=sparc:v9,mach=", "", "", 0},
    {"mach_empty", "mach=", "", "", 0},
    {"mach_keeps_blanks", "mach= sparc ", " sparc ", "", 0},
    {"mach_63", "mach=" + run('m', 63), run('m', 63), "", 0},
    {"mach_64", "mach=" + run('m', 63) + "z", run('m', 63), "", 0},
    {"mach_100", "mach=" + run('m', 63) + run('z', 37), run('m', 63), "", 0},
    {"shorter_after_longer", "mach=" + run('m', 100) + ",mach=ab", "ab", "", 0},
    {"no_mach_items", "MACH=sparc, mach=sparc,mach", "", "MACH=sparc, mach=sparc,mach", 0},
    {"reserved_prefix_alone", "morvu-", "", "morvu-", 0},
    {"reserved_dropped", "morvu-x", "", "", 0},
    {"reserved_look_alikes", "morvu,Morvu-x", "", "morvu,Morvu-x", 0},
    {"reserved_between", "x,morvu-a,y", "", "x,y", 0},
    {"no_comma_behind", "morvu-a,help,mach=sparc,x,morvu-b,help,mach=sparc:v9,y", "sparc:v9",
     "x,y", 2},
    {"item_300", run('a', 300), "", run('a', 255), 0},
    {"items_200_100", run('a', 200) + "," + run('b', 100), "",
     run('a', 200) + "," + run('b', 54), 0},
    {"third_after_full", run('a', 200) + "," + run('b', 100) + ",c,,d", "",
     run('a', 200) + "," + run('b', 54), 0},
    {"full_then_mach_still_read", run('a', 255) + ",x,mach=sparc", "sparc", run('a', 255), 0},
    {"exactly_254_then_one", run('a', 126) + "," + run('b', 127) + ",c", "",
     run('a', 126) + "," + run('b', 127) + ",", 0},
    {"exactly_254_then_two", run('a', 254) + ",c,d", "", run('a', 254) + ",", 0},
    {"exactly_254_then_empty", run('a', 254) + ",", "", run('a', 254) + ",", 0},
};

class OptionsTable : public testing::TestWithParam<OptionsCase> {};

TEST_P(OptionsTable, MachineNamePassedOptionsAndHelpPrints) {
  const OptionsCase &c = GetParam();
  morvu_test::ZeroedCall call;
  morvu::app_data &app = call.app;
  const morvu_test::RecordingHost &host = call.host;
  app.passed_options[255] = canary;  // the parse must never write the last byte
  // A deep copy, because the parse gets a pointer into c.options itself; comparing the two
  // afterwards shows whether it split the caller's string in place.
  const std::string untouched = c.options;

  morvu::parse_caller_options(&app, c.options.c_str());

  EXPECT_EQ(std::string(app.mach_name_buf), c.mach_name);
  // Full text has no terminator in its first 255 bytes and the canary follows it, so the length is
  // bounded: for item_300, strnlen stops at 255, where a plain string read would run past the
  // array.
  EXPECT_EQ(std::string(app.passed_options, strnlen(app.passed_options, 255)), c.passed);
  EXPECT_EQ(app.passed_options[255], canary);
  EXPECT_EQ(c.options, untouched);

  int help_prints = 0;
  for (const morvu_test::Record &record : host.records) {
    EXPECT_NE(record.format, "morvu: ") << "the parse prints no message";
    if (record.format == "morvu output options:\n") ++help_prints;
  }
  EXPECT_EQ(help_prints, c.help_prints);
  // One help text is three printf calls, so help_twice expects 6 records. The exact total also
  // rules out events and other output.
  EXPECT_EQ(host.records.size(), 3u * static_cast<size_t>(c.help_prints));
}

INSTANTIATE_TEST_SUITE_P(Strings, OptionsTable, testing::ValuesIn(options_cases),
                         [](const testing::TestParamInfo<OptionsCase> &param_info) {
                           // gtest needs case names that are unique and made of letters, digits
                           // and underscores.
                           return std::string(param_info.param.name);
                         });

// What set-up makes of the parse: the options text it hands on and the machine.
struct SetUpCase {
  const char *options;
  bool options_text_expected;  // false: disassembler_options is null
  const char *options_text;
  const char *printable_name;
};

// Null and empty strings differ: null leaves disassembler_options null, while "" gives a pointer
// to empty text. An empty last "mach=" undoes the earlier name, so the machine is sparc:v9b again,
// as with no options.
const SetUpCase set_up_cases[] = {
    {nullptr, false, nullptr, "sparc:v9b"},
    {"", true, "", "sparc:v9b"},
    {"mach=sparc:v9", true, "", "sparc:v9"},
    {"x,mach=sparc:v9,y", true, "x,y", "sparc:v9"},
    {"mach=sparc:v9,mach=", true, "", "sparc:v9b"},
    {"MACH=sparc", true, "MACH=sparc", "sparc:v9b"},
};

TEST(OptionsSetUp, OptionsTextAndMachine) {
  for (const SetUpCase &c : set_up_cases) {
    SCOPED_TRACE(c.options != nullptr ? c.options : "(null)");
    morvu_test::ZeroedCall call;
    morvu::app_data &app = call.app;
    const morvu_test::RecordingHost &host = call.host;

    morvu::setup_app_data(&app, c.options);

    EXPECT_EQ(app.failed, 0);
    if (c.options_text_expected) {
      // The address is checked before the text: the options handed on must be the record's own
      // buffer, not the caller's string.
      EXPECT_EQ(app.dis_info.disassembler_options, app.passed_options);
      EXPECT_STREQ(app.dis_info.disassembler_options, c.options_text);
    } else {
      EXPECT_EQ(app.dis_info.disassembler_options, nullptr);
    }
    EXPECT_STREQ(app.arch_info->printable_name, c.printable_name);
    EXPECT_TRUE(host.records.empty());
  }
}

// Through the module: the failure message quotes the name that set-up looked
// up, which is the first 63 characters of the one given.
TEST(OptionsSetUp, LongNameIsLookedUpByItsFirst63Characters) {
  // 8 + 92 = 100 characters, of which the look-up sees "sparc:v9" and 55 of the b's.
  const std::string name = "sparc:v9" + std::string(92, 'b');
  morvu_test::RecordingHost host;
  const std::string options = "mach=" + name;
  const uint32_t nop = 0x01000000;
  // A failed set-up decodes nothing, so the call returns its start address.
  EXPECT_EQ(host.decode(0x4000, 0x4004, &nop, 4, options.c_str()), 0x4000u);
  ASSERT_GE(host.records.size(), 2u);
  EXPECT_EQ(host.records[1].format, "bad mach=%s");
  EXPECT_EQ(host.records[1].text, "bad mach=" + name.substr(0, 63));
}

}  // namespace
