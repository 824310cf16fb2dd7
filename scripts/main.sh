#!/usr/bin/env bash
# Builds everything and disassembles the SPARC V9 sample (host/sample.s,
# assembled at build time) with morvu-dis: as text, then as dis: elements.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset default >/dev/null
cmake --build --preset default >/dev/null
for mode in "" "--xml"; do
  echo "\$ build/morvu-dis --start 0x10000 ${mode:+$mode }build/host/sample.bin"
  build/morvu-dis --start 0x10000 ${mode:+"$mode"} build/host/sample.bin
done
