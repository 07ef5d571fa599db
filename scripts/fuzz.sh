#!/usr/bin/env bash
# Builds the number-scanner fuzzer with clang (the CMake target
# parse_number_fuzz, option VARNOKE_FUZZ) and runs it for N seconds
# (default 10): scripts/fuzz.sh 600 runs it for ten minutes.
set -euo pipefail
seconds=${1:-10}
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/build-fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$out" -DVARNOKE_FUZZ=ON -DVARNOKE_TESTS=OFF \
  -DVARNOKE_BENCH=OFF -DVARNOKE_WINDOW=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$out" --target parse_number_fuzz -j2 >/dev/null
mkdir -p "$out/corpus"
printf '12' >"$out/corpus/int"; printf '&HFF' >"$out/corpus/hex"; printf ' -1.5e3' >"$out/corpus/real"
"$out/fuzz/parse_number_fuzz" -max_total_time="$seconds" -max_len=64 "$out/corpus" 2>&1 | tail -n 3
