// Overlapping calls: several host threads disassembling at once, for
// different machines, and a host callback that calls in again on its own
// thread. libopcodes rebuilds its process-wide SPARC tables whenever the
// machine changes, so unserialised calls corrupt each other's text.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "recording_host.h"

namespace {

using morvu_test::Plugin;
using morvu_test::RecordingHost;

constexpr uint64_t block_start = 0x10000;

// Words whose text differs between the machines below (sparc64-linux-gnu-objdump
// -m sparc / sparc:v9 / sparc:v9b agree with the fragments checked further down).
const std::vector<uint32_t> block = {
    0xd2580000,  // ldx  [ %g0 ], %o1         v9 and up; "unknown" on sparc
    0x89b00982,  // bshuffle  %f0, %f2, %f4   v9b; impdep1 on v9; cpop1 on sparc
    0x89b00a02,  // fpadd16  %f0, %f2, %f4    v9a and up
    0x81580000,  // flushw                    v9; rd  %tbr, %g0 on sparc
    0x40000004,  // call  0x10020
    0x03000010,  // sethi  %hi(0x4000), %g1
    0x82106123,  // or  %g1, 0x123, %g1	! 0x4123
    0x9de3bf50,  // save  %sp, -176, %sp
    0x81c7e008,  // ret
    0x81e80000,  // restore
    0x01000000,  // nop
    0x9b408000,  // rd  %ccr, %o5 (rd  %asr2, %o5 on sparc)
    0x87802082,  // wr  %g0, 0x82, %asi (wr  0x82, %asr3 on sparc)
    0x10800004,  // b  0x10044
    0x22800003,  // be,a   0x10044
    0xc25fa7df,  // ldx  [ %fp + 0x7df ], %g1
};

const char *const machine_options[] = {"mach=sparc", "mach=sparc:v9", "mach=sparc:v9b", nullptr};
constexpr int option_count = sizeof machine_options / sizeof machine_options[0];

struct Outcome {
  std::string interleaved;  // events and text in arrival order
  uint64_t stop = 0;
  bool operator==(const Outcome &other) const {
    return stop == other.stop && interleaved == other.interleaved;
  }
  friend std::ostream &operator<<(std::ostream &out, const Outcome &outcome) {
    return out << "stop " << std::hex << outcome.stop << ": " << outcome.interleaved;
  }
};

Outcome decode_block(const char *options) {
  RecordingHost host;
  Outcome outcome;
  outcome.stop = host.decode_words(block_start, block, options, 1);
  outcome.interleaved = host.interleaved();
  return outcome;
}

std::vector<Outcome> outcomes_alone() {
  std::vector<Outcome> alone;
  for (const char *options : machine_options) alone.push_back(decode_block(options));
  return alone;
}

TEST(OverlappingCalls, BlockTextDiffersBetweenMachines) {
  const std::vector<Outcome> alone = outcomes_alone();
  const std::string &sparc = alone[0].interleaved;
  const std::string &v9 = alone[1].interleaved;
  const std::string &v9b = alone[2].interleaved;
  EXPECT_NE(sparc.find("cpop1  [ %g0 + %g2 ], %g4"), std::string::npos);
  EXPECT_NE(v9.find("impdep1  76, %g0, %g2, %g4"), std::string::npos);
  EXPECT_NE(v9b.find("bshuffle  %f0, %f2, %f4"), std::string::npos);
  EXPECT_NE(sparc, v9);
  EXPECT_NE(v9, v9b);
  EXPECT_NE(sparc, v9b);
  EXPECT_EQ(alone[3], alone[2]) << "no option means the native sparc:v9b";
  for (const Outcome &outcome : alone) EXPECT_EQ(outcome.stop, block_start + 4 * block.size());
}

TEST(OverlappingCalls, EightThreadsGetTheTextOfCallsMadeAlone) {
  const std::vector<Outcome> alone = outcomes_alone();
  constexpr int thread_count = 8;
  constexpr int calls_per_thread = 48;
  std::atomic<int> mismatches{0};
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < thread_count; ++t) {
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < thread_count) std::this_thread::yield();
      // Neighbouring threads ask for different machines at every step.
      for (int call = 0; call < calls_per_thread; ++call) {
        const int which = (t + call) % option_count;
        if (!(decode_block(machine_options[which]) == alone[which])) mismatches.fetch_add(1);
      }
    });
  }
  for (std::thread &thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0) << "of " << thread_count * calls_per_thread << " calls";
}

// A host whose event callback decodes another block on the same thread, for
// another machine, in the middle of its own call.
struct NestingHost : RecordingHost {
  const char *nested_options = nullptr;
  std::string nest_on;  // the event during which the nested call is made
  bool nested_done = false;
  Outcome nested;

  static void *on_event(void *stream, const char *event, void *argument) {
    auto *host = static_cast<NestingHost *>(stream);
    void *result = RecordingHost::on_event(stream, event, argument);
    if (!host->nested_done && host->nest_on == event) {
      host->nested_done = true;
      host->nested = decode_block(host->nested_options);
    }
    return result;
  }

  Outcome decode(const char *options) {
    void *stop = Plugin::load().decode_virtual(
        block_start, block_start + 4 * block.size(), block.data(), 4 * block.size(), on_event,
        this, on_printf, this, options, 1);
    return {interleaved(), static_cast<uint64_t>(reinterpret_cast<uintptr_t>(stop))};
  }
};

TEST(OverlappingCalls, CallbackThatCallsInAgainDoesNotDeadlock) {
  const std::vector<Outcome> alone = outcomes_alone();
  struct Case {
    int outer, nested;
    const char *nest_on;
  };
  // "addr/" comes from inside libopcodes' print call, "/insn" between two.
  const Case cases[] = {{2, 0, "/insn"}, {0, 1, "/insn"}, {1, 2, "addr/"}, {2, 2, "addr/"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(machine_options[c.outer]) + " nesting " +
                 machine_options[c.nested] + " on " + c.nest_on);
    // A deadlock would hang the test run: watch the call from another thread.
    auto run = std::make_shared<std::promise<void>>();
    std::future<void> finished = run->get_future();
    NestingHost host;
    host.nested_options = machine_options[c.nested];
    host.nest_on = c.nest_on;
    Outcome outer;
    std::thread caller([&host, &outer, &c, run] {
      outer = host.decode(machine_options[c.outer]);
      run->set_value();
    });
    if (finished.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      fprintf(stderr, "nested call deadlocked\n");
      std::_Exit(1);
    }
    caller.join();
    ASSERT_TRUE(host.nested_done);
    EXPECT_EQ(host.nested, alone[c.nested]);
    EXPECT_EQ(outer, alone[c.outer]);
  }
}

}  // namespace
