#!/usr/bin/env bash
# Builds the plug-in and disassembles the demonstration code with it.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset default >/dev/null
cmake --build --preset default >/dev/null
build/morvu-demo
