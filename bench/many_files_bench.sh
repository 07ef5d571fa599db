#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# varnoke-batch on many small files in one run: the time for FILES one-line
# files (`encrypt --result-only --pin-file pin small/*.txt`) beside
# `ccrypt -e` on copies of the same files (hyperfine, medians), then the
# peak resident memory (/usr/bin/time -f %M, median of RUNS) of the default
# -j over 100 and over MANY small files. Prints figures; asserts nothing.
# Usage: bench/many_files_bench.sh [path/to/varnoke-batch]
# FILES (default 1000), MANY (10000), RUNS (9). The load average is printed
# beside the figures: other work on the machine is their noise.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=$(realpath "${1:-$root/build/varnoke-batch}")
files=${FILES:-1000}
many=${MANY:-10000}
runs=${RUNS:-9}
[ -x "$program" ] || { echo "no program at $program (build the varnoke-batch target)"; exit 1; }
for tool in hyperfine ccrypt python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-packages.sh)"; exit 1; }
done

dir=$(mktemp -d /tmp/varnoke-many-bench-XXXXXX)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
printf '1234\n' >pin
chmod 600 pin
key=bench-key-1234

# lines FOLDER COUNT: COUNT files of one line each.
lines() {
  mkdir -p "$1"
  python3 - "$1" "$2" <<'PY'
import sys
folder, count = sys.argv[1], int(sys.argv[2])
for i in range(count):
    with open(f"{folder}/f{i:05d}.txt", "w") as f:
        f.write(f"Line {i} of the quick brown fox, who jumps over the lazy dog.\n")
PY
}

lines small "$files"
cp -r small plain

load() { cut -d' ' -f1-3 /proc/loadavg; }
echo "== $files one-line files, varnoke-batch (default -j) beside ccrypt -e (load $(load))"
hyperfine --runs "$runs" --warmup 1 --export-json times.json \
  --prepare "rm -f small/E2_*" \
  -n "varnoke-batch encrypt --result-only" \
  "$program encrypt --result-only --pin-file pin small/*.txt" \
  --prepare "rm -rf copies && cp -r plain copies" \
  -n "ccrypt -e" "ccrypt -e -K $key copies/*.txt" >/dev/null
python3 - times.json <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
ours = results[0]["median"]
print("medians (ratio: the command's time over varnoke-batch's):")
for r in results:
    print(f"  {r['command']:<40} {r['median'] * 1000:8.1f} ms  {r['median'] / ours:5.2f}x")
PY

# peak FOLDER: the median peak resident memory in KB of a run over FOLDER.
peak() {
  local values=()
  for _ in $(seq "$runs"); do
    rm -f "$1"/E2_*
    /usr/bin/time -o peak.txt -f %M "$program" encrypt --result-only --pin-file pin \
      "$1"/*.txt >/dev/null 2>&1 || true
    values+=("$(tail -n 1 peak.txt)")
  done
  printf '%s\n' "${values[@]}" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

lines hundred 100
lines many "$many"
echo "== peak resident memory, default -j ($(nproc) processors), median of $runs (load $(load))"
p100=$(peak hundred)
pmany=$(peak many)
echo "  100 files:   $p100 KB"
echo "  $many files: $pmany KB  (difference $((pmany - p100)) KB; goal at most 1024 KB)"
