#!/usr/bin/env bash
# Hardening stage: the whole test suite under ASan+UBSan, the concurrency tests
# under TSan, valgrind memcheck of a host over libc's .text, and both fuzz
# targets for a bounded time with a fixed seed. Expects the default build
# (scripts/test.sh builds it first). Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
stage_start=$SECONDS
fuzz_seconds=${MORVU_FUZZ_SECONDS:-60}

echo "== hardening: asan-ubsan build, whole test suite"
cmake --preset asan-ubsan >/dev/null
cmake --build --preset asan-ubsan
ctest --preset asan-ubsan

# The fuzzers run in the background while TSan and memcheck run.
echo "== hardening: fuzzing, ${fuzz_seconds} s per target, seed 1"
fuzz_dir=build-asan-ubsan/fuzz-run
rm -rf "$fuzz_dir"
mkdir -p "$fuzz_dir/artifacts"
bash scripts/extract-libc-text.sh "$fuzz_dir/libc-text.bin" >/dev/null
python3 fuzz/make_seeds.py "$fuzz_dir/libc-text.bin" "$fuzz_dir/seeds"
fuzz_pids=()
trap 'for pid in "${fuzz_pids[@]}"; do kill "$pid" 2>/dev/null || true; done' EXIT
for target in call options; do
  mkdir -p "$fuzz_dir/corpus-$target"
  dict=()
  [ -f "fuzz/$target.dict" ] && dict=("-dict=fuzz/$target.dict")
  build-asan-ubsan/fuzz/${target}_fuzzer "${dict[@]}" -seed=1 -max_total_time="$fuzz_seconds" -timeout=10 \
    -print_final_stats=1 -artifact_prefix="$fuzz_dir/artifacts/$target-" \
    "$fuzz_dir/corpus-$target" "$fuzz_dir/seeds/$target" >"$fuzz_dir/$target.log" 2>&1 &
  fuzz_pids+=($!)
done

# The build leaves two cores to the fuzzers, binutils' sub-build included.
echo "== hardening: tsan build, concurrency tests"
build_jobs=$(( $(nproc) > 3 ? $(nproc) - 2 : 1 ))
cmake --preset tsan -DMORVU_BINUTILS_JOBS="$build_jobs" >/dev/null
cmake --build --preset tsan -j "$build_jobs"
ctest --preset tsan

echo "== hardening: valgrind memcheck"
bash scripts/memcheck.sh build/morvu-dis

fuzz_failed=0
for i in 0 1; do
  target=$([ $i -eq 0 ] && echo call || echo options)
  if wait "${fuzz_pids[$i]}"; then
    echo "${target}_fuzzer: $(grep -E '^stat::number_of_executed_units' "$fuzz_dir/$target.log")"
  else
    echo "${target}_fuzzer FAILED; its log ends:" >&2
    tail -n 60 "$fuzz_dir/$target.log" >&2
    fuzz_failed=1
  fi
done
[ $fuzz_failed -eq 0 ]

echo "== hardening: done in $((SECONDS - stage_start)) s"
