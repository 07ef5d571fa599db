#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the suite in a
# normal build, the suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer (warnings are errors in both), then a short
# fuzzing run of the number scanner.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/scripts/install-packages.sh" || exit 1

passed=0
failed=0
status=0

# build DIR [cmake options...]
build() {
  local dir=$1
  shift
  cmake -S "$root" -B "$root/$dir" -DVARNOKE_WERROR=ON "$@" >/dev/null &&
    cmake --build "$root/$dir" -j2
}

# suite DIR: runs ctest there and adds its counts to the totals.
suite() {
  local dir=$1 log
  log=$(mktemp)
  (cd "$root/$dir" && ctest --output-on-failure -j2 --timeout 600) 2>&1 | tee "$log"
  local line total bad
  line=$(grep -E '[0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)
  if [ -z "$line" ]; then
    failed=$((failed + 1))
    status=1
  else
    bad=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
    total=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$line")
    passed=$((passed + total - bad))
    failed=$((failed + bad))
    [ "$bad" -eq 0 ] || status=1
  fi
  rm -f "$log"
}

if build build; then suite build; else echo "build failed"; failed=$((failed + 1)); status=1; fi
if build build-asan -DVARNOKE_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DVARNOKE_BENCH=OFF; then
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 suite build-asan
else
  echo "sanitizer build failed"; failed=$((failed + 1)); status=1
fi
if "$root/scripts/fuzz.sh" "${VARNOKE_FUZZ_SECONDS:-10}"; then
  passed=$((passed + 1))
else
  echo "fuzzing found a fault"; failed=$((failed + 1)); status=1
fi

echo "tests: $passed passed, $failed failed"
exit $status
