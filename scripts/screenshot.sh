#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Makes doc/screenshot.png, the picture in README.md, from the real window
# program: a private Xvfb, a sample file enciphered by typing at the
# prompts with xdotool, then the window grabbed with xwd and turned into a
# PNG with netpbm. Usage: scripts/screenshot.sh [program] (default
# build/varnoke; build it first with scripts/run.sh or the test command).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=$(realpath "${1:-$root/build/varnoke}")
for tool in Xvfb xdotool xwd xwdtopnm; do
  command -v "$tool" >/dev/null || {
    echo "screenshot: needs $tool (Debian packages xvfb, xdotool, x11-apps, netpbm)" >&2
    exit 1
  }
done
work=$(mktemp -d)
trap 'kill "$server" 2>/dev/null; kill "$window" 2>/dev/null; rm -rf "$work"' EXIT
printf 'Meet me at noon by the old bridge.\n' >"$work/notes.txt"

# -displayfd: the server writes its display number once it is ready.
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
server=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"

(cd "$work" && exec "$program") &
window=$!
id=$(xdotool search --sync --pid "$window" | head -n 1)
sleep 1
# Each line typed is an answer at a prompt: the PIN, then the file.
for answer in 1234 notes.txt; do
  xdotool type --window "$id" --delay 60 "$answer" 2>/dev/null
  xdotool key --window "$id" Return 2>/dev/null
  sleep 0.7
done
[ -s "$work/E2_notes.txt" ] || { echo "screenshot: the job did not run" >&2; exit 1; }
xwd -silent -id "$id" | xwdtopnm 2>/dev/null | pnmtopng -compression 9 >"$root/doc/screenshot.png"
echo "wrote doc/screenshot.png"
