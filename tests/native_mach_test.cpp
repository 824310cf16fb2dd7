// The message for a native machine that libopcodes cannot disassemble, on a
// build whose native machine name matches nothing. Its flag is process-wide,
// so every test loads its own copy of that module.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fresh_module.h"
#include "recording_host.h"
#include "test_helpers.h"

namespace {

using morvu_test::FreshModule;
using morvu_test::RecordingHost;

const std::vector<uint32_t> one_nop = {0x01000000};
constexpr uint64_t start = 0x8000;
using morvu_test::help_text;

const std::string native_message =
    "morvu: bad native mach=sparc:nonesuch; please port morvu to this platform\n" + help_text;

// Holds its own copies of everything, so it stays usable after the host that recorded the call is
// gone.
struct Outcome {
  uint64_t stop;
  std::string printed;
  std::vector<std::string> events;
  std::vector<uint64_t> block_event_arguments;  // of "insns" and "/insns"
  std::vector<std::string> formats;
  std::string mach_name;  // the machine event's argument
};

Outcome call(const FreshModule &module, const char *options = nullptr) {
  RecordingHost host;
  Outcome outcome;
  outcome.stop = module.decode_words(host, start, one_nop, options);
  outcome.printed = host.printed();
  for (const morvu_test::Record &record : host.records) {
    // Printf records go only into the formats; the event lists below must hold nothing but events.
    if (record.channel == morvu_test::Record::printf_call) {
      outcome.formats.push_back(record.format);
      continue;
    }
    outcome.events.push_back(record.text);
    // The record keeps the event's unexpanded format, and the name is reached through its
    // argument, a pointer stored as a number.
    if (record.text == "mach name='%s'")
      outcome.mach_name = reinterpret_cast<const char *>(static_cast<uintptr_t>(record.argument));
    if (record.text == "insns" || record.text == "/insns")
      outcome.block_event_arguments.push_back(record.argument);
  }
  return outcome;
}

// The exact event list also proves that no "insn" was started. Both block events carry the start
// address because decoding never moved on.
void expect_failed(const Outcome &outcome) {
  EXPECT_EQ(outcome.stop, start);
  EXPECT_EQ(outcome.events, (std::vector<std::string>{"insns", "mach name='%s'", "/insns"}));
  EXPECT_EQ(outcome.block_event_arguments, (std::vector<uint64_t>{start, start}));
  EXPECT_EQ(outcome.mach_name, "unknown");
}

TEST(NativeMachine, FirstFailingCallPrintsTheMessageLaterOnesNothing) {
  const FreshModule module = FreshModule::load(MORVU_NONESUCH_PLUGIN_PATH);
  const Outcome first = call(module);
  expect_failed(first);
  EXPECT_EQ(first.printed, native_message);
  // Prefix, message and newline are separate printf calls, so the message is at index 1.
  ASSERT_GE(first.formats.size(), 3u);
  EXPECT_EQ(first.formats[1], "bad native mach=%s; please port morvu to this platform");

  for (int later = 0; later < 2; ++later) {
    // An empty "mach=" selects the native machine just as null options do, so it must stay silent
    // too.
    const Outcome again = call(module, later == 0 ? nullptr : "mach=");
    expect_failed(again);
    EXPECT_EQ(again.printed, "");
  }
}

TEST(NativeMachine, NamedFailureFirstSuppressesTheNativeMessage) {
  const FreshModule module = FreshModule::load(MORVU_NONESUCH_PLUGIN_PATH);
  const Outcome named = call(module, "mach=nonesuch");
  expect_failed(named);
  EXPECT_EQ(named.printed, "morvu: bad mach=nonesuch\n" + help_text);

  const Outcome native = call(module);
  expect_failed(native);
  EXPECT_EQ(native.printed, "");

  // A named machine's message is never suppressed.
  EXPECT_EQ(call(module, "mach=nonesuch").printed, named.printed);
}

// The option's name is told from the native one by where it is held, not by
// its text: naming the native machine itself is a named failure, every time.
TEST(NativeMachine, OptionNamingTheNativeNameIsANamedFailure) {
  const FreshModule module = FreshModule::load(MORVU_NONESUCH_PLUGIN_PATH);
  for (int repeat = 0; repeat < 2; ++repeat) {
    const Outcome named = call(module, "mach=sparc:nonesuch");
    expect_failed(named);
    EXPECT_EQ(named.printed, "morvu: bad mach=sparc:nonesuch\n" + help_text);
  }
}

TEST(NativeMachine, SuccessfulCallLeavesTheFlagClear) {
  const FreshModule module = FreshModule::load(MORVU_NONESUCH_PLUGIN_PATH);
  // Naming a known machine avoids the native look-up, so this build can still decode, and the
  // native message is still due afterwards.
  const Outcome decoded = call(module, "mach=sparc:v9b");
  EXPECT_EQ(decoded.stop, start + 4);
  EXPECT_EQ(decoded.printed, "nop ");

  const Outcome native = call(module);
  expect_failed(native);
  EXPECT_EQ(native.printed, native_message);
}

}  // namespace
