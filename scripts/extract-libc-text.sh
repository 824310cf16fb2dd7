#!/usr/bin/env bash
# Writes the .text of a SPARC ELF library, by default Debian's sparc64
# libc.so.6 (real SPARC V9 code that nobody here wrote), as raw big-endian
# bytes to the file named by $1, and prints the section's virtual address in
# hex on standard output.
set -euo pipefail
usage="usage: extract-libc-text.sh OUTPUT [LIBRARY]"
out=${1:?$usage}
libc=${2:-/usr/sparc64-linux-gnu/lib/libc.so.6}
[ $# -le 2 ] || { echo "$usage" >&2; exit 2; }
[ -r "$libc" ] || {
  echo "extract-libc-text: cannot read $libc (the default comes with package libc6-sparc64-cross)" >&2
  exit 2
}
mkdir -p "$(dirname "$out")"
sparc64-linux-gnu-objcopy -O binary --only-section=.text "$libc" "$out"
# awk reads to the end: leaving early would kill objdump with SIGPIPE, which
# pipefail reports as a failure.
sparc64-linux-gnu-objdump -h "$libc" | awk '$2 == ".text" && !found { print $4; found = 1 }'
