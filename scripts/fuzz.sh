#!/usr/bin/env bash
# Builds the number-scanner fuzzer with clang and runs it for N seconds
# (default 10): scripts/fuzz.sh 600 runs it for ten minutes.
set -euo pipefail
seconds=${1:-10}
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/build-fuzz"
mkdir -p "$out/corpus"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root/src" "$root/fuzz/parse_number_fuzz.cpp" \
  "$root"/src/runtime/{numbers,text,errors,box,run_state}.cpp -o "$out/parse_number_fuzz"
printf '12' >"$out/corpus/int"; printf '&HFF' >"$out/corpus/hex"; printf ' -1.5e3' >"$out/corpus/real"
"$out/parse_number_fuzz" -max_total_time="$seconds" -max_len=64 "$out/corpus" 2>&1 | tail -n 3
