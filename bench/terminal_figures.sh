#!/usr/bin/env bash
# Figures of the terminal front-end, measured in a private tmux server:
# processor time while it waits at the PIN prompt (10 s), and the bytes it
# writes to the terminal for the title screen and for one typed key.
# Usage: bench/terminal_figures.sh [path/to/varnoke-term] [seconds]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=$(realpath "${1:-$root/build/varnoke-term}")
seconds=${2:-10}
[ -x "$program" ] || { echo "no program at $program (build the varnoke-term target)"; exit 1; }

dir=$(mktemp -d /tmp/vt-figures-XXXXXX)
tmux_() { tmux -S "$dir/tmux" -f /dev/null "$@"; }
cleanup() { tmux_ kill-server 2>/dev/null || true; rm -rf "$dir"; }
trap cleanup EXIT

cp "$program" "$dir/varnoke-term"
tmux_ new-session -d -x 80 -y 30 -s main \
  "cd $dir && while [ ! -e go ]; do sleep 0.01; done; env -u TMUX LANG=C.UTF-8 TERM=xterm-256color COLORTERM=truecolor ./varnoke-term"
tmux_ pipe-pane -O -t main "cat > $dir/output"
touch "$dir/go"

bytes() { stat -c %s "$dir/output" 2>/dev/null || echo 0; }
# Waits until nothing has been written for half a second.
settle() {
  local last now
  last=$(bytes)
  while sleep 0.5; now=$(bytes); [ "$now" != "$last" ]; do last=$now; done
}
for _ in $(seq 100); do
  tmux_ capture-pane -p -t main | grep -q "Enter Q to quit." && break
  sleep 0.1
done
settle
title=$(bytes)

pid=""
for p in /proc/[0-9]*; do
  if [ "$(readlink "$p/exe" 2>/dev/null)" = "$dir/varnoke-term" ]; then pid=${p#/proc/}; fi
done
[ -n "$pid" ] || { echo "program not found"; exit 1; }
# Processor time of each thread in nanoseconds (schedstat), in the order
# the threads started: the key reader, the program logic, the display
# refresh and shutdown.
run_ns() { for t in $(ls /proc/$pid/task | sort -n); do awk '{ print $1 }' "/proc/$pid/task/$t/schedstat"; done; }
before=$(run_ns)
start=$(date +%s.%N)
sleep "$seconds"
after=$(run_ns)
end=$(date +%s.%N)

tmux_ send-keys -t main -H 31
settle
key=$(( $(bytes) - title ))

paste <(echo "$before") <(echo "$after") | awk -v s="$start" -v e="$end" '
  BEGIN { split("key reader,program logic,display refresh", name, ",") }
  { used[NR] = $2 - $1; total += $2 - $1 }
  END {
    printf "idle processor time at the PIN prompt over %.1f s: %.2f %% of a core\n", e - s, 100 * total / 1e9 / (e - s)
    for (i = 1; i <= NR; i++) printf "  thread %d (%s): %.2f %%\n", i, name[i], 100 * used[i] / 1e9 / (e - s)
  }'
echo "bytes written for the title screen: $title"
echo "bytes written for one typed key: $key"
