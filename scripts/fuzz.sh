#!/usr/bin/env bash
# Builds a fuzzer with clang (option VARNOKE_FUZZ) and runs it for N
# seconds (default 10) on one core: scripts/fuzz.sh 600 runs the number
# scanner's for ten minutes, scripts/fuzz.sh 60 pin_fit_fuzz the one of
# the PIN check and find-pin.
set -euo pipefail
seconds=${1:-10}
target=${2:-parse_number_fuzz}
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/build-fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$out" -DVARNOKE_FUZZ=ON -DVARNOKE_TESTS=OFF \
  -DVARNOKE_BENCH=OFF -DVARNOKE_WINDOW=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$out" --target "$target" -j2 >/dev/null
if [ "$target" = pin_fit_fuzz ]; then
  mkdir -p "$out/corpus-pin-fit"
  printf 'jbqa xk {a.\r\n' >"$out/corpus-pin-fit/pairs"
  "$out/fuzz/pin_fit_fuzz" -max_total_time="$seconds" -max_len=4096 "$out/corpus-pin-fit" 2>&1 | tail -n 3
  exit 0
fi
mkdir -p "$out/corpus"
printf '12' >"$out/corpus/int"; printf '&HFF' >"$out/corpus/hex"; printf ' -1.5e3' >"$out/corpus/real"
"$out/fuzz/parse_number_fuzz" -max_total_time="$seconds" -max_len=64 "$out/corpus" 2>&1 | tail -n 3
