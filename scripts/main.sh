#!/usr/bin/env bash
# Builds everything and disassembles the SPARC V9 sample (host/sample.s,
# assembled at build time) with morvu-dis: as text, then as dis: elements.
set -euo pipefail
cd "$(dirname "$0")/.."

# The build's output is shown only when it fails; Ninja writes the compiler's
# errors to standard output.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { cmake --preset default && cmake --build --preset default; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "main.sh: the build failed (its output is above)" >&2
  exit 1
fi
for mode in "" "--xml"; do
  echo "\$ build/morvu-dis --start 0x10000 ${mode:+$mode }build/host/sample.bin"
  build/morvu-dis --start 0x10000 ${mode:+"$mode"} build/host/sample.bin
done
