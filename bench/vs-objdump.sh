#!/usr/bin/env bash
# Times the stand-in host morvu-dis against GNU objdump on the same bytes, the
# .text of Debian's sparc64 libc (raw big-endian), both writing to /dev/null,
# with hyperfine, and prints the ratio of the median times.
#
# usage: bench/vs-objdump.sh [RUNS]   (default 10 runs each, after a warm-up)
# MORVU_DIS names the host to time (default build/morvu-dis of the default build).
set -euo pipefail
cd "$(dirname "$0")/.."
dis=${MORVU_DIS:-build/morvu-dis}
runs=${1:-10}
[ -x "$dis" ] || { echo "vs-objdump.sh: $dis missing: build the default preset first" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
text="$work/libc-text.bin"
bash scripts/extract-libc-text.sh "$text" >/dev/null

hyperfine --shell=none --output=null --style=basic --runs "$runs" --warmup $((runs > 1 ? 1 : 0)) \
  --export-json "$work/times.json" \
  --command-name morvu-dis "'$dis' '$text'" \
  --command-name objdump "sparc64-linux-gnu-objdump -D -z -b binary -m sparc:v9b -EB '$text'"

python3 - "$work/times.json" "$(stat -c %s "$text")" <<'PY'
import json, sys
morvu, objdump = json.load(open(sys.argv[1]))["results"]
print(f"median: morvu-dis {morvu['median'] * 1e3:.1f} ms, objdump {objdump['median'] * 1e3:.1f} ms "
      f"on {int(sys.argv[2]):,} bytes")
print(f"objdump / morvu-dis = {objdump['median'] / morvu['median']:.2f}")
PY
