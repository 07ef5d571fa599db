#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Installs what is missing for building and running, builds the three
# programs and starts one of the two interactive front-ends: the
# window when an X display can be reached, the terminal front-end
# otherwise. One line says which, and why.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-packages.sh" run
# The programs only: no tests, no benchmarks (the test command builds those).
cmake -S "$root" -B "$root/build" -DVARNOKE_TESTS=OFF -DVARNOKE_BENCH=OFF >/dev/null
cmake --build "$root/build" -j2 --target varnoke varnoke-term varnoke-batch varnoke-display-check
window="$root/build/varnoke"
if [ -z "${DISPLAY:-}" ]; then
  echo "Varnoke: starting in this terminal (varnoke-term): DISPLAY is not set."
  exec "$root/build/varnoke-term"
elif ! "$root/build/varnoke-display-check"; then
  echo "Varnoke: starting in this terminal (varnoke-term): display '$DISPLAY' cannot be reached."
  exec "$root/build/varnoke-term"
fi
echo "Varnoke: starting the window (varnoke) on display '$DISPLAY'."
exec "$window"
