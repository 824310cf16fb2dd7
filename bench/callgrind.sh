#!/usr/bin/env bash
# Instructions executed per decoded instruction, counted by callgrind over one
# call on a fixed 64 KiB slice of sparc64 libc's .text: the plug-in against
# the floor (libopcodes' printer in a bare loop), with a formatting sink and
# with discarding sinks, and in calls of 16 instructions against the floor
# redoing its set-up per block. Unlike timings these counts repeat on a busy
# machine.
#
# usage: bench/callgrind.sh [--annotate]   (--annotate adds callgrind_annotate's
#        per-function profile of each run)
# Needs the default build (cmake --preset default && cmake --build --preset default).
set -euo pipefail
cd "$(dirname "$0")/.."
driver=build/morvu-callgrind-driver
[ -x "$driver" ] || { echo "callgrind.sh: $driver missing: build the default preset first" >&2; exit 2; }
annotate=0
[ "${1:-}" = "--annotate" ] && annotate=1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Collected instructions (Ir) of one driver run, divided by the words it
# decoded: SIDE SINK [BLOCK].
per_instruction() {
  local side=$1 sink=$2 block=${3:-} out="$work/$1-$2-${3:-all}.out" words total
  words=$(valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$out" \
                   -q "$driver" "$side" "$sink" $block)
  total=$(awk '$1 == "totals:" || $1 == "summary:" { print $2; exit }' "$out")
  if [ "$annotate" = 1 ]; then
    echo "=== $side, $sink sink${block:+, blocks of $block}: per-function profile ===" >&2
    callgrind_annotate --inclusive=no "$out" 2>/dev/null | sed -n '1,40p' >&2
  fi
  awk -v total="$total" -v words="$words" 'BEGIN { printf "%.1f", total / words }'
}

row() {
  local label=$1 plugin floor
  shift
  plugin=$(per_instruction plugin "$@")
  floor=$(per_instruction floor "$@")
  awk -v s="$label" -v p="$plugin" -v f="$floor" \
      'BEGIN { printf "%-24s %10.1f %10.1f %8.4f\n", s, p, f, p / f }'
}

printf '%-24s %10s %10s %8s\n' case plugin floor ratio
row "one call, format" format
row "one call, discard" discard
# Per call: the floor redoes its set-up for every block.
row "16-insn calls, format" format 16
echo "(instructions per decoded instruction over 16384 instructions of sparc64 libc .text)"
