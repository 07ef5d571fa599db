#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Figures of varnoke-batch find-pin. First its time on 64 kB files of the
# kinds that make many keys fit (one letter, one short phrase, two letters
# repeated) beside random letters and ordinary text: each enciphered by varnoke-batch
# under PIN 1234 first, then searched RUNS times by a whole process; the
# median and the best wall-clock time, and the median CPU time. Then how
# often the right PIN comes first over texts the text model was not trained
# on (bench/find_pin_figures.cpp). Prints figures; asserts nothing.
# Usage: bench/find_pin_figures.sh [build dir]   RUNS (default 9), SLICES (3)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build}")
program=$build/varnoke-batch
figures=$build/bench/find_pin_figures
runs=${RUNS:-9}
slices=${SLICES:-3}
for f in "$program" "$figures"; do
  [ -x "$f" ] || { echo "no program at $f (build varnoke-batch and find_pin_figures)"; exit 1; }
done

dir=$(mktemp -d /tmp/varnoke-find-pin-bench-XXXXXX)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
bytes=65536
head -c $bytes /dev/zero | tr '\0' a >all-a.txt
awk -v n=$bytes 'BEGIN { for (i = 0; i < n; i += 16) printf "hello world the " }' >phrase.txt
# Two letters: keys differ on them, so each is read whole (the worst found).
awk -v n=$bytes 'BEGIN { for (i = 0; i < n; i += 2) printf "ab" }' >ab.txt
# Random letters, the same every time.
awk -v n=$bytes 'BEGIN { srand(7); for (i = 0; i < n; i++) printf "%c", 97 + int(rand() * 26) }' \
  >random.txt
# Ordinary text: licence texts one after the other.
cat /usr/share/common-licenses/GPL-3 /usr/share/common-licenses/GPL-2 | head -c $bytes >text.txt
printf '1234\n' >pin
chmod 600 pin
"$program" encrypt -q --pin-file pin all-a.txt phrase.txt ab.txt random.txt text.txt

# One run: wall seconds and CPU seconds (user + system) of a whole process.
one_run() {
  python3 - "$program" "$1" <<'PY'
import os, subprocess, sys, time
start = time.monotonic()
child = subprocess.Popen([sys.argv[1], "find-pin", sys.argv[2]], stdout=subprocess.DEVNULL)
_, status, usage = os.wait4(child.pid, 0)
print(f"{time.monotonic() - start:.4f} {usage.ru_utime + usage.ru_stime:.4f}")
PY
}

# In milliseconds: the median of the seconds given, and the best.
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] * 1000 }'; }
best() { printf '%s\n' "$@" | sort -g | awk 'NR == 1 { print $1 * 1000 }'; }

echo "find-pin on 64 kB, enciphered under 1234; $runs runs each ($(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg))"
printf '%-32s %12s %12s %12s   %s\n' "file" "median wall" "best wall" "median CPU" "first line"
for f in all-a phrase ab random text; do
  walls=() cpus=()
  for ((i = 0; i < runs; i++)); do
    read -r w c < <(one_run "E2_$f.txt")
    walls+=("$w") cpus+=("$c")
  done
  report=$("$program" find-pin "E2_$f.txt")
  first=$(sed -n 2p <<<"$report" | awk '{ print $1 }')
  grep -q '^  too little text' <<<"$report" && first="$first, unsure"
  case $f in
    all-a) name="all a" ;;
    phrase) name="'hello world the ' x 4096" ;;
    ab) name="'ab' x 32768" ;;
    random) name="random letters a-z" ;;
    text) name="ordinary text (GPL-3, GPL-2)" ;;
  esac
  printf '%-32s %10.0f ms %10.0f ms %10.0f ms   %s\n' "$name" \
    "$(median "${walls[@]}")" "$(best "${walls[@]}")" "$(median "${cpus[@]}")" "$first"
done

echo
python3 "$root/scripts/text_model.py" held-out "$dir/held-out"
"$figures" "$dir/held-out" --slices="$slices"
