#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds every libFuzzer target in fuzz/ with clang (option VARNOKE_FUZZ)
# and runs each for N seconds (default 10) on one core, starting from its
# seeds in fuzz/corpus/<target>: scripts/fuzz.sh 600 runs each for ten
# minutes; scripts/fuzz.sh 600 terminal_keys_fuzz runs only that one. What
# a run adds to the corpus stays in build-fuzz/corpus.
set -uo pipefail
seconds=${1:-10}
shift || true
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/build-fuzz"
declare -A max_len=([parse_number_fuzz]=64 [terminal_keys_fuzz]=1024 [pin_fit_fuzz]=4096)
if [ $# -gt 0 ]; then targets=("$@"); else
  targets=(parse_number_fuzz terminal_keys_fuzz pin_fit_fuzz batch_command_line_fuzz pin_text_fuzz
    program_options_fuzz)
fi
CC=clang CXX=clang++ cmake -S "$root" -B "$out" -DVARNOKE_FUZZ=ON -DVARNOKE_TESTS=OFF \
  -DVARNOKE_BENCH=OFF -DVARNOKE_WINDOW=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 1
cmake --build "$out" --target "${targets[@]}" -j2 >/dev/null || exit 1
status=0
for target in "${targets[@]}"; do
  corpus="$out/corpus/$target"
  mkdir -p "$corpus"
  cp -n "$root/fuzz/corpus/$target"/* "$corpus/"
  echo "$target:"
  if ! "$out/fuzz/$target" -max_total_time="$seconds" -max_len="${max_len[$target]:-4096}" -timeout=10 \
    -artifact_prefix="$out/" "$corpus" \
    >"$out/$target.log" 2>&1; then
    status=1
  fi
  grep -E '^#[0-9]+[[:space:]]+DONE|^Done|ERROR|SUMMARY' "$out/$target.log" | tail -n 4
done
exit $status
