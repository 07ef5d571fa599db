#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Figures of the terminal front-end:
#  - in a private tmux server: processor share and wake-ups per second,
#    summed over all threads (context switches from /proc/PID/task/*/status),
#    at the PIN prompt, while paused in a job and with a report box open;
#    the bytes written for the title screen and for one typed key;
#  - on a pseudo-terminal of its own (python3's pty): key-to-screen latency
#    over 200 keys, from writing a key to the first byte the program writes
#    back, in percentiles.
# Usage: bench/terminal_figures.sh [path/to/varnoke-term] [seconds, default 30]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=$(realpath "${1:-$root/build/varnoke-term}")
seconds=${2:-30}
[ -x "$program" ] || { echo "no program at $program (build the varnoke-term target)"; exit 1; }

dir=$(mktemp -d /tmp/vt-figures-XXXXXX)
tmux_() { tmux -S "$dir/tmux" -f /dev/null "$@"; }
cleanup() { tmux_ kill-server 2>/dev/null || true; rm -rf "$dir"; }
trap cleanup EXIT

cp "$program" "$dir/varnoke-term"
# A job long enough to be paused in.
{ yes "the quick brown fox jumps over the lazy dog" || true; } | head -c 30000000 > "$dir/big.txt"

start_program() {
  rm -f "$dir/go" "$dir/output"
  tmux_ new-session -d -x 80 -y 30 -s main \
    "cd $dir && while [ ! -e go ]; do sleep 0.01; done; env -u TMUX LANG=C.UTF-8 TERM=xterm-256color COLORTERM=truecolor ./varnoke-term"
  tmux_ pipe-pane -O -t main "cat > $dir/output"
  touch "$dir/go"
  for _ in $(seq 100); do
    tmux_ capture-pane -p -t main | grep -q "Enter Q to quit." && break
    sleep 0.1
  done
  pid=""
  for p in /proc/[0-9]*; do
    if [ "$(readlink "$p/exe" 2>/dev/null)" = "$dir/varnoke-term" ]; then pid=${p#/proc/}; fi
  done
  [ -n "$pid" ] || { echo "program not found"; exit 1; }
}
stop_program() { tmux_ kill-server 2>/dev/null || true; sleep 0.3; }

bytes() { stat -c %s "$dir/output" 2>/dev/null || echo 0; }
# Waits until nothing has been written for half a second.
settle() {
  local last now
  last=$(bytes)
  while sleep 0.5; now=$(bytes); [ "$now" != "$last" ]; do last=$now; done
}

# Run time (ns) and context switches summed over the program's threads.
usage() {
  local ns=0 sw=0 t
  for t in /proc/$pid/task/*; do
    ns=$((ns + $(awk '{ print $1 }' "$t/schedstat")))
    sw=$((sw + $(awk '/^(non)?voluntary_ctxt_switches/ { s += $2 } END { print s }' "$t/status")))
  done
  echo "$ns $sw"
}
idle() {
  sleep 0.5
  local before after start end
  before=$(usage); start=$(date +%s.%N)
  sleep "$seconds"
  after=$(usage); end=$(date +%s.%N)
  echo "$before $after $start $end" | awk -v what="$1" '{
    wall = $6 - $5
    printf "  %-26s %7.3f %% of a core, %6.2f wake-ups/s (%d context switches in %.1f s)\n",
      what, 100 * ($3 - $1) / 1e9 / wall, ($4 - $2) / wall, $4 - $2, wall }'
}

echo "idle costs over $seconds s each, all threads:"
start_program
settle
title=$(bytes)
idle "at the PIN prompt:"
tmux_ send-keys -t main -H 31
settle
key=$(( $(bytes) - title ))
# Paused in a job: Ctrl+S once the first output file grows.
tmux_ send-keys -t main BSpace 1 2 3 4 Enter
sleep 0.5
tmux_ send-keys -t main -l big.txt
tmux_ send-keys -t main Enter
for _ in $(seq 200); do [ -s "$dir/E1_big.txt" ] && break; sleep 0.01; done
tmux_ send-keys -t main C-s
sleep 0.3
size=$(stat -c %s "$dir/E1_big.txt")
idle "paused in a job:"
[ "$(stat -c %s "$dir/E1_big.txt")" = "$size" ] || echo "  (the job went on: not paused)"
stop_program
# A report box: a negative alphabet index.
start_program
tmux_ send-keys -t main -l -- "--512"
tmux_ send-keys -t main Enter
sleep 1
idle "with a report box open:"
stop_program
echo "bytes written for the title screen: $title"
echo "bytes written for one typed key: $key"

python3 - "$dir/varnoke-term" <<'PY'
import fcntl, os, pty, select, struct, sys, termios, time

program = sys.argv[1]
pid, fd = pty.fork()
if pid == 0:
    os.chdir(os.path.dirname(program))
    os.environ.update(LANG="C.UTF-8", TERM="xterm-256color")
    os.environ.pop("TMUX", None)
    os.execv(program, [program])
fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 30, 80, 0, 0))

def read_until(text, limit_s=10):
    seen = b""
    end = time.monotonic() + limit_s
    while text not in seen and time.monotonic() < end:
        if select.select([fd], [], [], 0.1)[0]:
            seen += os.read(fd, 65536)
    return text in seen

def drain(quiet_s=0.05):
    while select.select([fd], [], [], quiet_s)[0]:
        os.read(fd, 65536)

if not read_until(b"quit."):
    sys.exit("no PIN prompt")
os.write(fd, b"1234\r")
read_until(b"Filename:")
drain(0.3)
times = []
for i in range(200):
    key = b"a" if i % 2 == 0 else b"\x7f"
    t0 = time.monotonic()
    os.write(fd, key)
    if select.select([fd], [], [], 2)[0]:
        times.append((time.monotonic() - t0) * 1000)
    drain()
os.kill(pid, 15)
os.waitpid(pid, 0)
times.sort()
pick = lambda p: times[min(len(times) - 1, int(p / 100 * len(times)))]
print("key to screen over %d keys (first byte written back): p50 %.2f ms, p90 %.2f ms, p99 %.2f ms, max %.2f ms"
      % (len(times), pick(50), pick(90), pick(99), times[-1]))
PY
