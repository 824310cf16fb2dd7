#!/usr/bin/env bash
# Writes PREFIX.bin, the first COUNT instructions of Debian's sparc64 libc
# .text as raw big-endian bytes, and PREFIX.objdump, the oracle's text for
# them at their addresses in libc.
set -euo pipefail
prefix=${1:?usage: libc-slice.sh PREFIX COUNT [OBJDUMP]}
count=${2:?usage: libc-slice.sh PREFIX COUNT [OBJDUMP]}
objdump=${3:-sparc64-linux-gnu-objdump}
whole=$(mktemp)
trap 'rm -f "$whole"' EXIT
vma=$(bash "$(dirname "$0")/../scripts/extract-libc-text.sh" "$whole")
head -c $((count * 4)) "$whole" >"$prefix.bin"
"$objdump" -D -z -b binary -m sparc:v9b -EB --adjust-vma="0x$vma" "$prefix.bin" >"$prefix.objdump"
