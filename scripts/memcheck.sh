#!/usr/bin/env bash
# Runs a host under valgrind memcheck over the .text of Debian's sparc64 libc:
#   scripts/memcheck.sh HOST [HOST-ARGS...]
# runs HOST HOST-ARGS... --start ADDR FILE, its output discarded. Any memcheck error, any leak other
# than memory still reachable at exit (libopcodes keeps its tables for the
# life of the process), or a non-zero exit of the host fails it.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: memcheck.sh HOST [HOST-ARGS...]" >&2; exit 2; }
root=$(cd "$(dirname "$0")/.." && pwd)
work="$root/build/memcheck"
mkdir -p "$work"
text="$work/libc-text.bin"
start=$(bash "$root/scripts/extract-libc-text.sh" "$text")
echo "memcheck: $* over $text ($(stat -c %s "$text") bytes at 0x$start)"
valgrind --tool=memcheck --error-exitcode=99 --leak-check=full \
  --show-leak-kinds=definite,indirect,possible --errors-for-leak-kinds=definite,indirect,possible \
  --quiet "$@" --start "0x$start" "$text" >/dev/null
echo "memcheck: no error"
