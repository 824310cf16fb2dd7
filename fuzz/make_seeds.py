#!/usr/bin/env python3
"""Writes the fuzzers' seed corpora, so that no binary seed is kept in git.

usage: make_seeds.py LIBC_TEXT OUT_DIR

LIBC_TEXT is the raw big-endian .text that scripts/extract-libc-text.sh
writes. OUT_DIR/call gets slices of it in the running machine's byte order
(the plug-in reads host-order words) behind call_fuzzer's header, with a
spread of flags, ranges and option strings; OUT_DIR/options gets the option
strings of the option rules' interesting cases.
"""
import os
import struct
import sys

OPTION_CASES = [
    "", ",", "x,,y", ",x", "x,", ",,x,,", "help", "help,help", "x,help,y",
    "HELP", "Help", "helpme", " help", "mach=sparc:v9", "x,mach=sparc:v9,y",
    "mach=sparc:v9,mach=sparc", "mach=sparc:v9,mach=", "mach=", "MACH=sparc",
    " mach=sparc", "morvu-", "morvu-x", "morvu", "Morvu-x", "x,morvu-a,y",
    "mach=" + "a" * 63, "mach=" + "a" * 64, "mach=" + "a" * 100, "x" * 300,
    "a" * 200 + "," + "b" * 100, "a" * 200 + "," + "b" * 100 + ",c",
    "a" * 250 + ",bcd,e", "help,mach=bogus", "mach=%n%s%p", "%n%s%p",
    "mach=sparc", "mach=sparc:v9a", "mach=sparc:v9b", "mach=sparc:sparclite",
    "mach=i386",
]

# Options for the whole-call seeds: machines whose tables differ, help, a
# failing set-up and a passed-on item.
CALL_OPTIONS = [b"", b"mach=sparc", b"mach=sparc:v9", b"mach=sparc:v9a", b"help",
                b"mach=bogus", b"x,morvu-y,z", b"mach=sparc:sparclite"]

FLAG_CHOICES = [0x02, 0x03, 0x12, 0x06, 0x04, 0x0a, 0x00, 0x13]


def host_order(data):
    words = len(data) // 4
    values = struct.unpack(">%dI" % words, data[: words * 4])
    return struct.pack("=%dI" % words, *values) + data[words * 4:]


def call_seed(flags, start, adjustment, options, code):
    return (bytes([flags]) + struct.pack("<Q", start) + struct.pack("<b", adjustment)
            + options + b"\0" + code)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    text = open(sys.argv[1], "rb").read()
    out = sys.argv[2]
    os.makedirs(os.path.join(out, "call"), exist_ok=True)
    os.makedirs(os.path.join(out, "options"), exist_ok=True)

    for i, case in enumerate(OPTION_CASES):
        with open(os.path.join(out, "options", "case-%02d" % i), "w") as f:
            f.write(case)

    starts = [0x100000, 0, 0xfffffffffffffff8, 0x7ffffffffffffffc, 0x10000]
    adjustments = [0, 0, 0, 3, -1, -4, 8, -128]
    seeds = 64
    for i in range(seeds):
        length = 16 << (i % 5)  # 16 to 256 bytes: short inputs run faster
        offset = (i * len(text) // seeds) & ~3
        code = host_order(text[offset: offset + length])
        seed = call_seed(FLAG_CHOICES[i % len(FLAG_CHOICES)], starts[i % len(starts)],
                         adjustments[i % len(adjustments)], CALL_OPTIONS[i % len(CALL_OPTIONS)],
                         code)
        with open(os.path.join(out, "call", "libc-%02d" % i), "wb") as f:
            f.write(seed)


if __name__ == "__main__":
    main()
