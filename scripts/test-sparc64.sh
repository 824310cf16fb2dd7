#!/usr/bin/env bash
# The sparc64 stage: cross-builds the plug-in and the tests for big-endian
# SPARC V9 Linux and runs the suite under qemu-sparc64.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset sparc64
cmake --build --preset sparc64
ctest --preset sparc64
