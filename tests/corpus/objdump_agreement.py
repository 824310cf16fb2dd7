#!/usr/bin/env python3
"""Disassembles a block of SPARC code with morvu-dis in one call and with
sparc64-linux-gnu-objdump, and requires every instruction's text to agree.

The code is either the .text of Debian's sparc64 libc (--libc-text SCRIPT runs
the extraction script) or seeded random words (--random-words N --seed S).
Only the printing of addresses differs between the two, so only that is
normalised: the plug-in prints "0x" and 16 digits, objdump drops leading zeros
(and masks to 32 bits on a 32-bit machine: --address-bits 32) and may append
" <symbol>".
"""

import argparse
import os
import random
import re
import struct
import subprocess
import sys
import tempfile

OBJDUMP_LINE = re.compile(r"^ *([0-9a-f]+):\t((?:[0-9a-f]{2} )+)\t(.*)$")
OUR_ADDRESS = re.compile(r"0x([0-9a-f]{16})")
OBJDUMP_SYMBOL = re.compile(r" <[^<>]*>")
SHOWN_DIFFERENCES = 10


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--dis", required=True, help="morvu-dis")
    parser.add_argument("--objdump", required=True, help="sparc64-linux-gnu-objdump")
    parser.add_argument("--mach", required=True, help="machine, as objdump's -m names it")
    parser.add_argument("--options", help="option string for morvu-dis (default: none)")
    parser.add_argument("--address-bits", type=int, choices=(32, 64), default=64,
                        help="width in which objdump prints this machine's addresses")
    source = parser.add_mutually_exclusive_group(required=True)
    source.add_argument("--libc-text", metavar="SCRIPT", help="extraction script to run")
    source.add_argument("--random-words", type=int, metavar="N")
    parser.add_argument("--seed", type=int, default=1)
    return parser.parse_args()


def write_random_words(path, count, seed):
    generator = random.Random(seed)
    words = [generator.getrandbits(32) for _ in range(count)]
    with open(path, "wb") as out:
        out.write(struct.pack(">%dI" % count, *words))
    return 0


def extract_libc_text(script, path):
    result = subprocess.run(["bash", script, path], check=True, capture_output=True, text=True)
    return int(result.stdout.strip(), 16)


def objdump_texts(args, path, start):
    command = [args.objdump, "-D", "-z", "-b", "binary", "-m", args.mach, "-EB",
               "--adjust-vma=%#x" % start, path]
    result = subprocess.run(command, check=True, capture_output=True, text=True)
    texts = {}
    for line in result.stdout.splitlines():
        match = OBJDUMP_LINE.match(line)
        if match:
            texts[int(match.group(1), 16)] = OBJDUMP_SYMBOL.sub("", match.group(3))
    return texts


def morvu_texts(args, path, start):
    command = [args.dis, "--start", "%#x" % start]
    if args.options is not None:
        command += ["--options", args.options]
    result = subprocess.run(command + [path], capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit("morvu-dis exited with %d: %s" % (result.returncode, result.stderr.strip()))
    return result.stdout.split("\n")[:-1]


def main():
    args = parse_args()
    address_mask = (1 << args.address_bits) - 1

    def normalised(match):
        return "%#x" % (int(match.group(1), 16) & address_mask)

    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "code.bin")
        if args.libc_text:
            start = extract_libc_text(args.libc_text, path)
        else:
            start = write_random_words(path, args.random_words, args.seed)
        words = os.path.getsize(path) // 4
        expected = objdump_texts(args, path, start)
        ours = morvu_texts(args, path, start)

    if len(expected) != words or len(ours) != words:
        sys.exit("expected %d instructions; objdump gave %d, morvu-dis %d"
                 % (words, len(expected), len(ours)))
    differences = []
    for index, text in enumerate(ours):
        address = start + 4 * index
        oracle = expected.get(address)
        if OUR_ADDRESS.sub(normalised, text) != oracle:
            differences.append((address, text, oracle))
    if differences:
        print("%d of %d instructions differ from objdump -m %s; the first ones:"
              % (len(differences), words, args.mach))
        for address, text, oracle in differences[:SHOWN_DIFFERENCES]:
            print("  %#x\n    morvu-dis: %r\n    objdump:   %r" % (address, text, oracle))
        return 1
    print("all %d instructions agree with objdump -m %s" % (words, args.mach))
    return 0


if __name__ == "__main__":
    sys.exit(main())
