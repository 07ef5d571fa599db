#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the suite in a
# normal build, the suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer (warnings are errors in both), then a short
# run of every fuzz target. After the normal build's suite, the
# Debian package is built and tried once.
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

# package DIR: builds the .deb, runs the varnoke-batch extracted from it on
# a file and back, and has `man` render every manual page without warnings.
package() {
  local dir=$1 tmp ok=1 deb page warnings pages=0
  tmp=$(mktemp -d)
  if ! (cd "$root/$dir" && cpack -G DEB --config CPackConfig.cmake -B "$tmp/package" >"$tmp/cpack.log" 2>&1); then
    cat "$tmp/cpack.log"
    ok=0
  fi
  deb=$(find "$tmp/package" -maxdepth 1 -name '*.deb' | head -n 1)
  if [ -z "$deb" ] || ! dpkg-deb -x "$deb" "$tmp/root"; then ok=0; fi
  printf 'Hello, Varnoke.\r\nLine two.\n' >"$tmp/notes.txt"
  printf '1234\n' >"$tmp/pin"
  chmod 600 "$tmp/pin"
  (cd "$tmp" && root/usr/bin/varnoke-batch encrypt -q --pin-file pin notes.txt &&
    root/usr/bin/varnoke-batch decrypt -q --pin-file pin --result-only E2_notes.txt) || ok=0
  cmp -s "$tmp/notes.txt" "$tmp/D2_E2_notes.txt" || ok=0
  for page in "$tmp"/root/usr/share/man/man1/*.1*; do
    [ -f "$page" ] || continue
    pages=$((pages + 1))
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
    if [ -n "$warnings" ]; then echo "$page: $warnings"; ok=0; fi
  done
  [ "$pages" -ge 3 ] || ok=0
  rm -rf "$tmp"
  if [ "$ok" -eq 1 ]; then
    echo "package: built, extracted, varnoke-batch ran, $pages manual pages render"
    passed=$((passed + 1))
  else
    echo "package: FAILED"
    failed=$((failed + 1))
    status=1
  fi
}

# format: every C++ source in the house format (the statement blocks of the
# dialogue and the passes keep their columns behind clang-format off/on).
format() {
  local unformatted
  unformatted=$(cd "$root" && git ls-files -- '*.cpp' '*.h' |
    xargs clang-format --dry-run -Werror 2>&1 | grep -E '^[^ ].*: error:' | cut -d: -f1 | sort -u)
  if [ -z "$unformatted" ]; then
    echo "format: every source in the house format"
    passed=$((passed + 1))
  else
    echo "format: FAILED, run clang-format -i on:"
    printf '  %s\n' $unformatted
    failed=$((failed + 1))
    status=1
  fi
}

format
if build build; then suite build; package build; else echo "build failed"; failed=$((failed + 1)); status=1; fi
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
