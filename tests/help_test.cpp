// Messages and the option help: what the printf callback receives, in which
// order, and which stream the disassemblers' usage text is handed.
//
// Linked with --wrap=disassembler_usage, so the plug-in objects in this test
// call the recorder below, which notes the stream and forwards to libopcodes.
// The module under test is linked normally; SPARC-only libopcodes writes no
// usage text, so through the module only the absence of extra output shows.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "capture_fd.h"
#include "morvu_internal.h"
#include "recording_host.h"
#include "test_helpers.h"
#include "zeroed_call.h"

namespace {

struct UsageCall {
  FILE *stream;
  size_t printf_calls_before;  // how many printf records the host held then
};
std::vector<UsageCall> usage_calls;
const morvu_test::RecordingHost *usage_host = nullptr;

}  // namespace

extern "C" void __real_disassembler_usage(FILE *stream);
extern "C" void __wrap_disassembler_usage(FILE *stream) {
  usage_calls.push_back({stream, usage_host != nullptr ? usage_host->records.size() : 0});
  __real_disassembler_usage(stream);
}

namespace {

using morvu_test::Record;
using morvu_test::RecordingHost;

using morvu_test::help_lines;
using morvu_test::help_text;

// (format, formatted text) of each printf call.
using Calls = std::vector<std::pair<std::string, std::string>>;

Calls help_calls() {
  Calls calls;
  for (const char *line : help_lines) calls.emplace_back(line, line);
  return calls;
}

Calls message_calls(const std::string &name) {
  Calls calls = {{"morvu: ", "morvu: "}, {"bad mach=%s", "bad mach=" + name}, {"\n", "\n"}};
  const Calls help = help_calls();
  calls.insert(calls.end(), help.begin(), help.end());
  return calls;
}

Calls operator+(Calls a, const Calls &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The printf calls that reach the host before its first event.
Calls calls_before_first_event(const RecordingHost &host) {
  Calls calls;
  for (const Record &record : host.records) {
    if (record.channel == Record::event) break;
    calls.emplace_back(record.format, record.text);
  }
  return calls;
}

class Help : public testing::Test {
 protected:
  void SetUp() override {
    usage_calls.clear();
    usage_host = nullptr;
  }
};

TEST_F(Help, HostCallbackGetsTheHelpAndUsageGoesToStderr) {
  morvu_test::ZeroedCall call;
  usage_host = &call.host;

  morvu::print_help(&call.app, nullptr, nullptr);

  EXPECT_EQ(calls_before_first_event(call.host), help_calls());
  ASSERT_EQ(usage_calls.size(), 1u);
  EXPECT_EQ(usage_calls[0].stream, stderr);
  EXPECT_EQ(usage_calls[0].printf_calls_before, 1u);  // after the first help line
}

TEST_F(Help, MessageIsThreeCallsThenTheHelp) {
  morvu_test::ZeroedCall call;
  usage_host = &call.host;

  morvu::print_help(&call.app, "bad mach=%s", "a%sb%n");

  EXPECT_EQ(calls_before_first_event(call.host), message_calls("a%sb%n"));
  ASSERT_EQ(usage_calls.size(), 1u);
  EXPECT_EQ(usage_calls[0].printf_calls_before, 4u);
}

TEST_F(Help, FprintfItselfHandsUsageThePrintfStream) {
  FILE *text = tmpfile();
  ASSERT_NE(text, nullptr);
  morvu::app_data app;
  memset(&app, 0, sizeof app);
  app.printf_callback = reinterpret_cast<printf_callback_t>(&fprintf);
  app.printf_stream = text;

  morvu::print_help(&app, "bad native mach=%s; please port morvu to this platform", "sparc:x");

  EXPECT_EQ(morvu_test::stream_contents(text),
            "morvu: bad native mach=sparc:x; please port morvu to this platform\n" + help_text);
  ASSERT_EQ(usage_calls.size(), 1u);
  EXPECT_EQ(usage_calls[0].stream, text);
  fclose(text);
}

TEST_F(Help, DefaultPrintfHandsUsageStdout) {
  morvu::app_data app;
  memset(&app, 0, sizeof app);
  morvu::set_optional_callbacks(&app);
  const std::string out = morvu_test::capture_fd(1, [&] { morvu::print_help(&app, nullptr, nullptr); });
  EXPECT_EQ(out, help_text);
  ASSERT_EQ(usage_calls.size(), 1u);
  EXPECT_EQ(usage_calls[0].stream, stdout);
}

// Through the module, with an empty range unless a word is given.
struct ModuleCase {
  const char *name;
  std::string options;
  Calls expected;
};

void PrintTo(const ModuleCase &c, std::ostream *os) {
  *os << c.name;
}

const std::string long_name = std::string(63, 'q') + std::string(37, 'r');

const ModuleCase module_cases[] = {
    {"help", "help", help_calls()},
    {"help_twice", "help,x,help", help_calls() + help_calls()},
    {"bad_name", "mach=nonesuch", message_calls("nonesuch")},
    {"help_then_bad_name", "help,mach=nonesuch", help_calls() + message_calls("nonesuch")},
    {"bad_name_then_help", "mach=nonesuch,help", help_calls() + message_calls("nonesuch")},
    {"name_of_100", "mach=" + long_name, message_calls(long_name.substr(0, 63))},
    {"percent_in_name", "mach=%s%n%p%%", message_calls("%s%n%p%%")},
    {"good_name", "mach=sparc:v9", {}},
};

class HelpThroughModule : public testing::TestWithParam<ModuleCase> {};

TEST_P(HelpThroughModule, PrintfCallsBeforeTheFirstEvent) {
  const ModuleCase &c = GetParam();
  RecordingHost host;
  std::string err;
  err = morvu_test::capture_fd(2, [&] { host.decode(0x2000, 0x2000, nullptr, 0, c.options.c_str()); });
  EXPECT_EQ(calls_before_first_event(host), c.expected);
  EXPECT_EQ(err, "");
  // Nothing is printed once the events have begun: the range is empty.
  const std::string printed = host.printed();
  std::string expected_printed;
  for (const auto &call : c.expected) expected_printed += call.second;
  EXPECT_EQ(printed, expected_printed);
}

INSTANTIATE_TEST_SUITE_P(Options, HelpThroughModule, testing::ValuesIn(module_cases),
                         [](const testing::TestParamInfo<ModuleCase> &param_info) {
                           return std::string(param_info.param.name);
                         });

TEST_F(Help, ThroughModuleFprintfWritesOnlyThePrintfStream) {
  const decode_instructions_virtual_t decode = morvu_test::Plugin::load().decode_virtual;
  FILE *text = tmpfile();
  ASSERT_NE(text, nullptr);
  const std::string out = morvu_test::capture_fd(1, [&] {
    const std::string err = morvu_test::capture_fd(2, [&] {
      decode(0x2000, 0x2000, nullptr, 0, nullptr, nullptr,
             reinterpret_cast<printf_callback_t>(&fprintf), text, "help,mach=nonesuch", 0);
    });
    EXPECT_EQ(err, "");
  });
  EXPECT_EQ(out, "");
  EXPECT_EQ(morvu_test::stream_contents(text),
            help_text + "morvu: bad mach=nonesuch\n" + help_text);
  fclose(text);
}

// The defaults are in place before the option string is read, so the help
// that an item asks for reaches standard output too.
TEST_F(Help, ThroughModuleNoPrintfCallbackOrStreamWritesStdout) {
  const decode_instructions_virtual_t decode = morvu_test::Plugin::load().decode_virtual;
  const std::pair<const char *, std::string> cases[] = {
      {"mach=nonesuch", "morvu: bad mach=nonesuch\n" + help_text},
      {"help", help_text},
  };
  for (const auto &[options, expected] : cases) {
    SCOPED_TRACE(options);
    const std::string out = morvu_test::capture_fd(1, [&, options = options] {
      decode(0x2000, 0x2000, nullptr, 0, nullptr, nullptr, nullptr, nullptr, options, 0);
    });
    EXPECT_EQ(out, expected);
  }
}

}  // namespace
