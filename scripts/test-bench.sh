#!/usr/bin/env bash
# Smoke run of the benchmarks and their scripts, each once and briefly, so
# that none of them rots. Speed is not judged here: see README, Performance.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --build --preset bench
build/morvu-bench --benchmark_min_time=0.001
bench/callgrind.sh
bench/vs-objdump.sh 1
