// The plug-in against the floor: libopcodes' SPARC printer called in a plain
// loop over the same code with the same sink. Benchmarks come in pairs named
// GROUP/plugin/CASE and GROUP/floor/CASE; after the usual table a second one
// gives each pair's ratio of time per iteration (plugin / floor).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <map>
#include <ostream>
#include <set>
#include <string>

#include "bench_support.h"

namespace {

using morvu_bench::Corpus;
using morvu_bench::Floor;
using morvu_bench::load_corpus;
using morvu_bench::plugin_decode;
using morvu_bench::Sink;
using morvu_bench::SinkKind;

// Builds each printer's tables (on its first call, and per machine) before
// any timed region.
void warm_up(const Corpus &corpus, SinkKind kind) {
  Sink sink;
  plugin_decode(corpus, 0, 16, kind, &sink);
  Floor floor;
  floor.set_up(corpus, 0, 16, kind, &sink);
  floor.run();
}

void set_rate(benchmark::State &state, size_t instructions_per_iteration) {
  state.counters["insns/s"] = benchmark::Counter(static_cast<double>(instructions_per_iteration),
                                                 benchmark::Counter::kIsIterationInvariantRate);
}

void throughput_plugin(benchmark::State &state, SinkKind kind) {
  const Corpus &corpus = load_corpus();
  warm_up(corpus, kind);
  Sink sink;
  for (auto _ : state) {
    benchmark::DoNotOptimize(plugin_decode(corpus, 0, corpus.words.size(), kind, &sink));
  }
  set_rate(state, corpus.words.size());
}

void throughput_floor(benchmark::State &state, SinkKind kind) {
  const Corpus &corpus = load_corpus();
  warm_up(corpus, kind);
  Sink sink;
  Floor floor;
  floor.set_up(corpus, 0, corpus.words.size(), kind, &sink);
  for (auto _ : state) benchmark::DoNotOptimize(floor.run());
  set_rate(state, corpus.words.size());
}

// Consecutive blocks of the corpus, the same sequence for both sides, so
// that the mix of instructions is the corpus's.
class BlockCursor {
 public:
  BlockCursor(const Corpus &corpus, size_t count) : count_(count), limit_(corpus.words.size() - count) {}
  size_t next() {
    const size_t first = first_;
    first_ = first_ + count_ <= limit_ ? first_ + count_ : 0;
    return first;
  }

 private:
  size_t count_;
  size_t limit_;
  size_t first_ = 0;
};

// One machine for every call, or (switching) sparc:v9b and sparc in turn, so
// that libopcodes re-sorts its opcode table and rebuilds its hash each call.
class MachineCursor {
 public:
  explicit MachineCursor(bool switching) : switching_(switching) {}
  void next() { v9b_ = !switching_ || !v9b_; }
  const char *option() const { return !switching_ ? nullptr : v9b_ ? "mach=sparc:v9b" : "mach=sparc"; }
  unsigned long mach() const { return v9b_ ? bfd_mach_sparc_v9b : bfd_mach_sparc; }

 private:
  bool switching_;
  bool v9b_ = false;
};

void per_call_plugin(benchmark::State &state, size_t count, bool switch_machines) {
  const Corpus &corpus = load_corpus();
  warm_up(corpus, SinkKind::formatting);
  Sink sink;
  BlockCursor cursor(corpus, count);
  MachineCursor machine(switch_machines);
  for (auto _ : state) {
    machine.next();
    benchmark::DoNotOptimize(plugin_decode(corpus, cursor.next(), count, SinkKind::formatting,
                                           &sink, machine.option()));
  }
  set_rate(state, count);
}

void per_call_floor(benchmark::State &state, size_t count, bool switch_machines) {
  const Corpus &corpus = load_corpus();
  warm_up(corpus, SinkKind::formatting);
  Sink sink;
  BlockCursor cursor(corpus, count);
  MachineCursor machine(switch_machines);
  for (auto _ : state) {
    machine.next();
    Floor floor;
    floor.set_up(corpus, cursor.next(), count, SinkKind::formatting, &sink, machine.mach());
    benchmark::DoNotOptimize(floor.run());
  }
  set_rate(state, count);
}

// The console table, then the ratio of each plugin/floor pair.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal, so that saved output stays plain text.
  RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run> &runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &run : runs) {
      if (run.error_occurred) continue;
      // With repetitions the median stands for the benchmark.
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type == Run::RT_Aggregate && !median) continue;
      const std::string &name = run.run_name.function_name;
      if (!median && has_median_.count(name) != 0) continue;
      if (median) has_median_.insert(name);
      times_[name] = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::ostream &out = GetOutputStream();
    char line[160];
    snprintf(line, sizeof line, "\n%-28s %14s %14s %8s\n", "plugin / floor", "plugin", "floor", "ratio");
    out << line;
    for (const auto &[name, plugin_seconds] : times_) {
      const size_t marker = name.find("/plugin/");
      if (marker == std::string::npos) continue;
      std::string floor_name = name;
      floor_name.replace(marker, 8, "/floor/");
      const auto floor = times_.find(floor_name);
      if (floor == times_.end()) continue;
      std::string pair = name;
      pair.erase(marker, 7);
      snprintf(line, sizeof line, "%-28s %11.3f us %11.3f us %8.4f\n", pair.c_str(),
               plugin_seconds * 1e6, floor->second * 1e6, plugin_seconds / floor->second);
      out << line;
    }
    const auto switching = times_.find("switch/plugin/16");
    const auto steady = times_.find("per-call/plugin/16");
    if (switching != times_.end() && steady != times_.end()) {
      snprintf(line, sizeof line,
               "machine switch: %.3f us per call against %.3f us on one machine (x%.1f)\n",
               switching->second * 1e6, steady->second * 1e6, switching->second / steady->second);
      out << line;
    }
    out.flush();
  }

 private:
  std::map<std::string, double> times_;  // seconds per iteration
  std::set<std::string> has_median_;
};

void register_all() {
  using benchmark::RegisterBenchmark;
  RegisterBenchmark("throughput/plugin/format", throughput_plugin, SinkKind::formatting)->Unit(benchmark::kMillisecond);
  RegisterBenchmark("throughput/floor/format", throughput_floor, SinkKind::formatting)->Unit(benchmark::kMillisecond);
  RegisterBenchmark("throughput/plugin/discard", throughput_plugin, SinkKind::discarding)->Unit(benchmark::kMillisecond);
  RegisterBenchmark("throughput/floor/discard", throughput_floor, SinkKind::discarding)->Unit(benchmark::kMillisecond);
  for (const size_t count : {1, 16, 256}) {
    const std::string suffix = std::to_string(count);
    RegisterBenchmark(("per-call/plugin/" + suffix).c_str(), per_call_plugin, count, false);
    RegisterBenchmark(("per-call/floor/" + suffix).c_str(), per_call_floor, count, false);
  }
  RegisterBenchmark("switch/plugin/16", per_call_plugin, 16, true)->Unit(benchmark::kMicrosecond);
  RegisterBenchmark("switch/floor/16", per_call_floor, 16, true)->Unit(benchmark::kMicrosecond);
}

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  register_all();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
