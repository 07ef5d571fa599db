#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Installs what is missing, builds, and runs every test: the suite in the
# build that ships (the Debian packages' own build runs it before they are
# judged and tried), the suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer in one clang tree that also builds the fuzz
# targets and the benchmarks, the layers whose threads meet under
# ThreadSanitizer, then a short run of every fuzz target. Each stage's wall
# and processor time (user + system, its processes' included) is printed at
# the end.
#
# --quick: one tree (build/), the whole suite, no packages, no sanitizers;
# for the inner loop.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
quick=0
case "${1:-}" in
  --quick) quick=1 ;;
  "") ;;
  *) echo "usage: $0 [--quick]" >&2; exit 2 ;;
esac
"$root/scripts/install-packages.sh" || exit 1

passed=0
failed=0
status=0

# A compiler cache where there is one, shared by every build tree. In its
# depend mode a miss costs only the compile: the compiler's own list of
# the headers it read (-MD) keys the result, where otherwise every miss
# runs the preprocessor once more first, a sixth more processor time on a
# fresh machine, where everything misses.
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="$root"
  export CCACHE_DEPEND=1
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

# configure DIR [cmake options...]: a Ninja tree in DIR, with warnings as
# errors and the compiler cache (Ninja does less of its own work around each
# compile than make); a tree that another generator made is made afresh.
configure() {
  local dir=$1
  shift
  if [ -f "$root/$dir/CMakeCache.txt" ] && ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$root/$dir/CMakeCache.txt"; then
    rm -rf "$root/$dir/CMakeCache.txt" "$root/$dir/CMakeFiles"
  fi
  cmake -G Ninja -S "$root" -B "$root/$dir" -DVARNOKE_WERROR=ON "${launcher[@]}" "$@" >/dev/null
}

# build DIR [cmake options...]: configures DIR and builds all of it.
build() {
  local dir=$1
  shift
  configure "$dir" "$@" && cmake --build "$root/$dir" -j2
}

# count_ctest LOG: adds the counts of ctest's summary line in LOG to the
# totals; no summary line counts as a failure.
count_ctest() {
  local log=$1 line total bad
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
}

# suite DIR: runs ctest there and adds its counts to the totals.
suite() {
  local dir=$1 log
  log=$(mktemp)
  (cd "$root/$dir" && ctest --output-on-failure -j2 --timeout 600) 2>&1 | tee "$log"
  count_ctest "$log"
  rm -f "$log"
}

# suite_by_binary DIR: runs the tree's cases a binary at a time, each
# binary in two processes side by side, rather than one process per case,
# whose start under a sanitizer costs more than most cases
# (scripts/run_gtests.py: each case still reported, a case that ends its
# process failed and the rest run on, cases labelled own_process alone),
# and adds the counts to the totals.
suite_by_binary() {
  local dir=$1 log
  log=$(mktemp)
  python3 "$root/scripts/run_gtests.py" -j 2 --shards 2 "$root/$dir" 2>&1 | tee "$log"
  count_ctest "$log"
  rm -f "$log"
}

# package: builds the Debian packages from a copy of the tree in build-deb/
# (dpkg-buildpackage writes beside the tree it builds), which runs the
# whole suite on the build that ships (dh_auto_test; the tests that need
# root, another user or a private mount skip there and run in a stage of
# their own), has lintian judge them and blhc their build log, upgrades
# a stand-in of the old single package to them, then tries what they
# install, extracted: the tools package pulls in no X or GL library,
# varnoke-batch enciphers a file and back, varnoke-term starts in
# a pseudo-terminal (tmux) and quits, `man` renders every manual page
# without warnings, and the menu entry and AppStream metadata validate.
package() {
  local out="$root/build-deb" src tmp ok=1 changes deb page warnings pages=0 depends
  src="$out/varnoke"
  rm -rf "$out"
  mkdir -p "$src"
  tmp=$(mktemp -d)
  # The tracked and new files as they are now, without build folders.
  (cd "$root" && git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ ! -e "$f" ] || printf '%s\0' "$f"; done |
    tar -c --null -T -) | tar -x -C "$src" || ok=0
  # The same path every time, and ccache's compilers first in PATH, so that
  # a rebuild of unchanged sources comes from the cache (named outright:
  # debhelper points HOME into the build tree).
  if ! (cd "$src" && PATH="/usr/lib/ccache:$PATH" CCACHE_DIR="$(ccache -k cache_dir)" CCACHE_DEPEND=1 \
    DEB_BUILD_OPTIONS="parallel=2" dpkg-buildpackage -b -us -uc >"$out/build.log" 2>&1); then
    # What failed: a compiler's error, or the tests ctest names.
    grep -E -A 30 'tests failed out of|error:' "$out/build.log" | head -n 80 || tail -n 40 "$out/build.log"
    # ctest runs verbosely there, each line of a test's output led by its
    # number: the end of each failed test's own output.
    grep -E '^\s*[0-9]+ - .*\((Failed|Timeout|Subprocess)' "$out/build.log" | sort -u |
      while read -r number _ name _; do
        echo "output of $name:"
        grep -E "^$number: " "$out/build.log" | tail -n 60
      done
    ok=0
  fi
  echo "suite of the shipped build:"
  grep -E '^[0-9]+% tests passed|tests failed out of|\(Failed\)|\(Timeout\)|\(Subprocess' "$out/build.log"
  count_ctest "$out/build.log"
  changes=$(find "$out" -maxdepth 1 -name '*.changes' | head -n 1)
  if [ -z "$changes" ] || ! lintian --pedantic --fail-on error,warning "$changes"; then
    echo "package: lintian found errors or warnings"
    ok=0
  fi
  # blhc's default checks and bindnow; PIE is the compiler's default on
  # Debian 12, so it is not asked for on the command line.
  if ! blhc --bindnow "$out/build.log"; then
    echo "package: build flags missing (blhc)"
    ok=0
  fi
  for deb in "$out"/varnoke_*.deb "$out"/varnoke-tools_*.deb; do
    if [ ! -f "$deb" ] || ! dpkg-deb -x "$deb" "$tmp/root"; then
      echo "package: $deb missing"
      ok=0
    fi
  done
  depends=$(dpkg-deb -f "$out"/varnoke-tools_*.deb Depends 2>/dev/null)
  if grep -Eiq 'libx11|libgl|libglew|glut|libglu|libxcb' <<<"$depends"; then
    echo "package: varnoke-tools depends on X or GL: $depends"
    ok=0
  fi

  printf 'Hello, Varnoke.\r\nLine two.\n' >"$tmp/notes.txt"
  printf '1234\n' >"$tmp/pin"
  chmod 600 "$tmp/pin"
  cp "$tmp/notes.txt" "$tmp/notes.orig"
  (cd "$tmp" && root/usr/bin/varnoke-batch encrypt -q --pin-file pin notes.txt && rm notes.txt &&
    root/usr/bin/varnoke-batch decrypt -q --pin-file pin E2_notes.txt) || ok=0
  cmp -s "$tmp/notes.orig" "$tmp/notes.txt" || { echo "package: varnoke-batch round trip"; ok=0; }

  if ! upgrade_works "$out" "$tmp"; then
    echo "package: the upgrade from the single varnoke 0.1 package failed"
    ok=0
  fi
  if ! term_starts "$tmp"; then
    echo "package: varnoke-term did not start and quit in a pseudo-terminal"
    ok=0
  fi

  for page in "$tmp"/root/usr/share/man/man1/*.1*; do
    [ -f "$page" ] || continue
    pages=$((pages + 1))
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
    if [ -n "$warnings" ]; then echo "$page: $warnings"; ok=0; fi
  done
  [ "$pages" -ge 3 ] || { echo "package: $pages manual pages"; ok=0; }
  desktop-file-validate "$tmp"/root/usr/share/applications/*.desktop || ok=0
  appstreamcli validate --no-net --pedantic "$tmp"/root/usr/share/metainfo/*.xml >"$tmp/appstream.log" ||
    { cat "$tmp/appstream.log"; ok=0; }
  rm -rf "$tmp"
  if [ "$ok" -eq 1 ]; then
    echo "package: built, lintian and blhc clean, upgrade from 0.1 works; varnoke-batch and" \
      "varnoke-term ran, $pages manual pages render, menu entry and metadata valid"
    passed=$((passed + 1))
  else
    echo "package: FAILED"
    failed=$((failed + 1))
    status=1
  fi
}

# upgrade_works OUT DIR: in a dpkg database of its own under DIR, installs
# a stand-in of the single CPack package varnoke 0.1 (its file layout, with
# the programs of DIR/root), then both new packages in one run as apt
# would, the tools first: the programs that move must change hands without
# a file conflict, and the old package's own files must go.
upgrade_works() {
  local out=$1 dir=$2 old="$2/old-0.1" sys="$2/sys" page log="$2/dpkg.log"
  mkdir -p "$sys"/var/lib/dpkg/{info,updates,triggers} "$old/DEBIAN" "$old/usr/bin" \
    "$old/usr/share/man/man1" "$old/usr/share/applications" \
    "$old/usr/share/icons/hicolor/scalable/apps"
  touch "$sys/var/lib/dpkg/status" "$sys/var/lib/dpkg/available"
  cp "$dir"/root/usr/bin/varnoke* "$old/usr/bin/"
  for page in "$dir"/root/usr/share/man/man1/*.1.gz; do
    gunzip -c "$page" >"$old/usr/share/man/man1/$(basename "$page" .gz)"
  done
  cp "$dir"/root/usr/share/applications/*.desktop "$old/usr/share/applications/varnoke.desktop"
  cp "$dir"/root/usr/share/icons/hicolor/scalable/apps/varnoke.svg \
    "$old/usr/share/icons/hicolor/scalable/apps/"
  printf '%s\n' 'Package: varnoke' 'Version: 0.1' "Architecture: $(dpkg --print-architecture)" \
    'Maintainer: Varnoke developers <varnoke@localhost>' 'Description: Varnoke 0.1' \
    >"$old/DEBIAN/control"
  {
    dpkg-deb --root-owner-group -b "$old" "$dir/varnoke_0.1.deb" &&
      dpkg --root="$sys" --force-depends -i "$dir/varnoke_0.1.deb" &&
      dpkg --root="$sys" --force-depends --auto-deconfigure -i "$out"/varnoke-tools_*.deb "$out"/varnoke_*.deb &&
      [ "$(dpkg --root="$sys" -S /usr/bin/varnoke-term | cut -d: -f1)" = varnoke-tools ] &&
      [ "$(dpkg-query --root="$sys" -W -f='${Version}' varnoke)" != 0.1 ] &&
      [ ! -e "$sys/usr/share/applications/varnoke.desktop" ] &&
      [ ! -e "$sys/usr/share/man/man1/varnoke-term.1" ]
  } >"$log" 2>&1 || { cat "$log"; return 1; }
}

# term_starts DIR: starts DIR/root/usr/bin/varnoke-term from DIR in a tmux
# pseudo-terminal, waits for the PIN prompt, quits with Q and a key, and
# expects exit code 0.
term_starts() {
  local dir=$1 sock rc=1 i
  sock="$dir/tmux.sock"
  tmux -S "$sock" -f /dev/null new-session -d -x 100 -y 40 \
    "cd '$dir' && env -u TMUX TERM=xterm-256color LANG=C.UTF-8 root/usr/bin/varnoke-term; echo \$? > '$dir/term.rc'" ||
    return 1
  for i in $(seq 100); do
    tmux -S "$sock" capture-pane -p 2>/dev/null | grep -q "Enter PIN No:" && break
    sleep 0.1
  done
  tmux -S "$sock" send-keys q Enter
  sleep 0.3
  tmux -S "$sock" send-keys x
  for i in $(seq 100); do
    [ -s "$dir/term.rc" ] && break
    sleep 0.1
  done
  [ -s "$dir/term.rc" ] && rc=$(cat "$dir/term.rc")
  tmux -S "$sock" kill-server 2>/dev/null
  [ "$rc" = 0 ]
}

# verdict_on_list LIST PASS_TEXT FAIL_TEXT: a check that passes when it
# found nothing; otherwise what it found is listed under FAIL_TEXT.
verdict_on_list() {
  local list=$1
  if [ -z "$list" ]; then
    echo "$2"
    passed=$((passed + 1))
  else
    echo "$3"
    printf '  %s\n' $list
    failed=$((failed + 1))
    status=1
  fi
}

# licence: every source, script and build file says its licence in an
# SPDX line (the seeds of the fuzzers and files whose format has no
# comments aside).
licence() {
  local missing
  missing=$(cd "$root" && git ls-files -- '*.cpp' '*.h' '*.sh' '*.cmake' '*CMakeLists.txt' \
    '*.1' '*.bash' '*.desktop' '*.xml' '*.svg' .ci/run debian/rules debian/control |
    xargs grep -L 'SPDX-License-Identifier: GPL-2.0-or-later')
  verdict_on_list "$missing" "licence: every source, script and build file names it" \
    "licence: FAILED, no SPDX line in:"
}

# format: every C++ source in the house format (the statement blocks of the
# dialogue and the passes keep their columns behind clang-format off/on).
format() {
  local unformatted
  unformatted=$(cd "$root" && git ls-files -- '*.cpp' '*.h' |
    xargs clang-format --dry-run -Werror 2>&1 | grep -E '^[^ ].*: error:' | cut -d: -f1 | sort -u)
  verdict_on_list "$unformatted" "format: every source in the house format" \
    "format: FAILED, run clang-format -i on:"
}

# portability: the run-time layer, which holds the one processor-specific
# setting, compiles for another architecture (arm64, Debian's cross
# headers, syntax only). The standard headers they share are parsed once,
# into a precompiled header for that target; the builds of every tree
# check that each file includes what it uses.
portability() {
  local sysroot=/usr/aarch64-linux-gnu file bad=0 pch
  local flags=(--target=aarch64-linux-gnu --sysroot="$sysroot" -std=c++20
    -isystem "$sysroot/include/c++/12" -isystem "$sysroot/include/c++/12/aarch64-linux-gnu"
    -isystem "$sysroot/include" -I"$root/src")
  pch=$(mktemp -d)
  printf '#include <%s>\n' algorithm array atomic chrono cstdint cstring memory mutex optional \
    span string string_view thread vector >"$pch/std.h"
  clang++ "${flags[@]}" -x c++-header "$pch/std.h" -o "$pch/std.pch" || bad=1
  for file in "$root"/src/runtime/*.cpp; do
    clang++ "${flags[@]}" -fsyntax-only -include-pch "$pch/std.pch" "$file" || bad=1
  done
  rm -rf "$pch"
  if [ "$bad" -eq 0 ]; then
    echo "portability: the run-time layer compiles for arm64"
    passed=$((passed + 1))
  else
    echo "portability: FAILED"
    failed=$((failed + 1))
    status=1
  fi
}

# gtests DIR BINARY...: runs test binaries of a partial build directly and
# adds their counts to the totals.
gtests() {
  local dir=$1 bin log count
  shift
  for bin in "$@"; do
    log=$(mktemp)
    if "$root/$dir/tests/$bin" >"$log" 2>&1; then
      count=$(sed -nE 's/^\[  PASSED  \] ([0-9]+) tests?\.$/\1/p' "$log" | tail -n 1)
      echo "$dir/$bin: ${count:-0} passed"
      passed=$((passed + ${count:-0}))
    else
      cat "$log"
      echo "$dir/$bin: FAILED"
      failed=$((failed + 1))
      status=1
    fi
    rm -f "$log"
  done
}

# cpu_ticks: the processor time, user and system, of this shell and of
# every process it has waited for (their children's included), in clock
# ticks: "USER SYSTEM". A stage's processes are all waited for, so the
# difference across a stage is what it cost.
ticks_per_second=$(getconf CLK_TCK)
cpu_ticks() {
  local stat fields
  read -r stat </proc/$$/stat
  # Past the program's name, which may hold spaces: user and system time
  # are the 12th and 13th fields, the waited-for children's the 14th and
  # 15th.
  read -r -a fields <<<"${stat##*) }"
  echo "$((fields[11] + fields[13])) $((fields[12] + fields[14]))"
}

# seconds_of TICKS: ticks as seconds with one decimal.
seconds_of() {
  local tenths=$(($1 * 10 / ticks_per_second))
  echo "$((tenths / 10)).$((tenths % 10))"
}

# Each stage's wall and processor time, printed at the end; returns the
# stage's status.
stage_times=()
stage() {
  local name=$1 start=$SECONDS rc before after
  shift
  before=($(cpu_ticks))
  "$@"
  rc=$?
  after=($(cpu_ticks))
  local user=$((after[0] - before[0])) system=$((after[1] - before[1]))
  stage_times+=("$(printf '%-30s %5d s wall %8s s CPU (%s user + %s system)' "$name" \
    $((SECONDS - start)) "$(seconds_of $((user + system)))" "$(seconds_of $user)" \
    "$(seconds_of $system)")")
  return $rc
}

# The tests that need root, another user or a private mount (their names
# hold "Privileged"), in the shipped build's tree, where none may skip.
privileged() {
  local tree log
  tree=$(find "$root/build-deb/varnoke" -maxdepth 1 -name 'obj-*' -type d | head -n 1)
  if [ -z "$tree" ]; then
    echo "privileged tests: no build tree"; failed=$((failed + 1)); status=1
    return 1
  fi
  log=$(mktemp)
  (cd "$tree" && VARNOKE_REQUIRE_PRIVILEGED=1 ctest --output-on-failure -j2 --timeout 600 \
    -R Privileged) 2>&1 | tee "$log"
  count_ctest "$log"
  rm -f "$log"
}

shipped_build() {
  if stage "Debian packages and suite" package; then
    stage "privileged tests" privileged
  fi
}

# One clang tree, optimised a little (-O1, as AddressSanitizer advises)
# with assertions on: the suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, the fuzz targets (built with both sanitizers
# and the fuzzer's coverage, which the libraries share; the tests' own code
# has the sanitizers alone) and the benchmarks, so that they keep
# compiling. Line tables are the only debug information: all a sanitizer's
# report needs for its stack's files and lines, at a fraction of full debug
# information's compile time. LLVM's own linker links the large sanitized
# binaries in half the time of the system's.
clang_build() {
  if CC=clang CXX=clang++ stage "clang build" build build-clang -DVARNOKE_SANITIZE=ON \
    -DVARNOKE_FUZZ=ON -DVARNOKE_TESTS=ON -DVARNOKE_BENCH=ON -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld \
    "-DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only -O1" "-DCMAKE_C_FLAGS_DEBUG=-gline-tables-only -O1"; then
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
      stage "suite under ASan/UBSan" suite_by_binary build-clang
    stage "fuzzing" fuzz
  else
    echo "clang build failed"; failed=$((failed + 1)); status=1
  fi
}

# Each test source compiled on its own here: a change to one file rebuilds
# that file alone, and a file that compiles only beside the others of its
# combined unit (a missing include) fails here.
quick_build() {
  if stage "build" build build -DVARNOKE_TESTS=ON -DVARNOKE_BENCH=OFF -DVARNOKE_UNITY_TESTS=OFF; then
    stage "suite" suite build
  else
    echo "build failed"; failed=$((failed + 1)); status=1
  fi
}

# The layers whose threads meet (run-time, presenter, dialogue, the batch
# jobs side by side), under ThreadSanitizer; only their test binaries and
# what they link are built, at -O1 (the least that ThreadSanitizer advises,
# and quicker to compile than -O2) with line tables (-g1) as the only debug
# information, enough for the reports' stacks.
thread_sanitizer() {
  local binaries=(runtime_tests presenter_tests dialogue_tests jobs_tests)
  if configure build-tsan -DVARNOKE_TSAN=ON -DVARNOKE_WINDOW=OFF -DVARNOKE_BENCH=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" &&
    cmake --build "$root/build-tsan" -j2 --target "${binaries[@]}"; then
    TSAN_OPTIONS=halt_on_error=1 gtests build-tsan "${binaries[@]}"
  else
    echo "thread sanitizer build failed"; failed=$((failed + 1)); status=1
  fi
}

fuzz() {
  if VARNOKE_FUZZ_TREE="$root/build-clang" "$root/scripts/fuzz.sh" "${VARNOKE_FUZZ_SECONDS:-10}"; then
    passed=$((passed + 1))
  else
    echo "fuzzing found a fault"; failed=$((failed + 1)); status=1
  fi
}

if [ "$quick" -eq 1 ]; then
  stage "quick build and suite" quick_build
else
  stage "format" format
  stage "licence" licence
  stage "portability" portability
  stage "shipped build, suite, packages" shipped_build
  stage "clang tree: ASan/UBSan, fuzzing" clang_build
  stage "ThreadSanitizer" thread_sanitizer
fi

echo "stage times:"
printf '  %s\n' "${stage_times[@]}"
total=($(cpu_ticks))
echo "total: $SECONDS s wall, $(seconds_of $((total[0] + total[1]))) s CPU" \
  "($(seconds_of "${total[0]}") user + $(seconds_of "${total[1]}") system)"
echo "tests: $passed passed, $failed failed"
exit $status
