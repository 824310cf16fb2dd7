#!/usr/bin/env bash
# Builds the plug-in and runs every test stage; exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset default
cmake --build --preset default
ctest --preset default
bash scripts/test-sparc64.sh
bash scripts/test-bench.sh
bash scripts/test-hardening.sh
