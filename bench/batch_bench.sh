#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Figures of varnoke-batch beside tr, ccrypt and openssl, in one run on one
# machine (hyperfine): a big text file enciphered (beside a plain copy,
# `cat big.txt > out`, which copies inside the kernel, and the floor of a
# program that must see every byte, copy_floor: the same file read and
# written unchanged through one buffer of varnoke-batch's block size; the
# ratios to both are printed, and the load average the run began under), and
# eight smaller files with -j 2 (the peers run over the same eight files,
# two at a time); then the peak resident memory of a job on a 4 KB file
# and on the big file; then standard input as a stream: the big file
# through a pipe beside the peers, the time to the first output byte behind
# a producer that writes one line and then waits, and the peak memory of a
# pipe of PIPE_MB. Prints figures; asserts nothing.
# Usage: bench/batch_bench.sh [path/to/varnoke-batch]
# Sizes in KB and runs: BIG_KB (default 65536), SMALL_KB (8192), RUNS (3);
# PIPE_MB (1024). ONLY_BIG=1: the big file alone. FLOOR: the copy_floor
# program (default: bench/copy_floor beside the program's build), BLOCK
# its buffer size (131072, varnoke-batch's read block).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=$(realpath "${1:-$root/build/varnoke-batch}")
big_kb=${BIG_KB:-65536}
small_kb=${SMALL_KB:-8192}
runs=${RUNS:-3}
pipe_mb=${PIPE_MB:-1024}
floor=$(realpath "${FLOOR:-$(dirname "$program")/bench/copy_floor}")
block=${BLOCK:-131072}
[ -x "$program" ] || { echo "no program at $program (build the varnoke-batch target)"; exit 1; }
[ -x "$floor" ] || { echo "no copy_floor at $floor (build the copy_floor target)"; exit 1; }
for tool in hyperfine tr ccrypt openssl python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-packages.sh)"; exit 1; }
done

# medians FILE: each command's median from hyperfine's JSON, and the
# peer's median over varnoke-batch's (above 1: varnoke-batch is faster).
# With commands named "cat > file" and "copy_floor", also varnoke-batch's
# median over theirs.
medians() {
  python3 - "$1" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
ours = results[0]["median"]
print("medians:")
for r in results:
    print(f"  {r['command']:<42} {r['median'] * 1000:8.1f} ms  {r['median'] / ours:5.2f}x")
for r in results:
    if r["command"] in ("cat > file", "copy_floor"):
        print(f"  {results[0]['command']} / {r['command']}: {ours / r['median']:.2f}x")
PY
}

dir=$(mktemp -d /tmp/varnoke-batch-bench-XXXXXX)
trap 'rm -rf "$dir"' EXIT
cd "$dir"

# text FILE KB: English-like lines of words, capitals, digits and
# punctuation, the same every time.
text() {
  awk -v bytes=$(($2 * 1024)) 'BEGIN {
    split("the of and to in is was that for it with as his on be at by had are but from or have an they which one you were her all she there would their we him been has when who will more no if out so said what up its about into than them can only other new some could time these two may then do first any my now such like our over man me even most made after also did many before must through back years where much your way well down should because each just those people Mr. how too little state good very make world still own see men work long get here between both life being under never day same another know while last might us great old year off come since against go came right used take three", w, " ")
    srand(1); n = length(w); done = 0
    while (done < bytes) {
      line = ""
      for (i = 0; i < 11; i++) { x = w[int(rand() * n) + 1]; if (i == 0) x = toupper(substr(x, 1, 1)) substr(x, 2); line = line x " " }
      line = line int(rand() * 2027) "."
      print line; done += length(line) + 1
    }
  }' >"$1"
  truncate -s $(($2 * 1024)) "$1"
}

printf '1234\n' >pin
chmod 600 pin
text big.txt "$big_kb"
only_big=${ONLY_BIG:-0}
[ "$only_big" = 1 ] || for i in 1 2 3 4 5 6 7 8; do text "s$i.txt" "$small_kb"; done
text tiny.txt 4
key=benchmark-key

echo "== varnoke-batch: $program"
echo "== one text file of ${big_kb} KB (load average: $(cut -d ' ' -f 1-3 /proc/loadavg))"
hyperfine --runs "$runs" --warmup 1 -N --style basic --export-json big.json \
  -n "varnoke-batch encrypt" "$program encrypt -q --force --pin-file pin big.txt" \
  -n "cat > file" "sh -c 'cat big.txt > big.cat'" \
  -n "copy_floor" "sh -c '$floor $block < big.txt > big.copy'" \
  -n "tr a-z b-za" "sh -c 'tr a-z b-za < big.txt > big.tr'" \
  -n "ccrypt -e" "sh -c 'ccrypt -e -K $key < big.txt > big.cpt'" \
  -n "openssl enc -aes-256-cbc -pbkdf2" "openssl enc -aes-256-cbc -pbkdf2 -pass pass:$key -in big.txt -out big.aes"
medians big.json
[ "$only_big" = 1 ] && exit 0

echo "== eight text files of ${small_kb} KB, two at a time"
over_eight() { echo "sh -c 'printf \"%s\\n\" s?.txt | xargs -P 2 -I{} sh -c \"$1\"'"; }
hyperfine --runs "$runs" --warmup 1 -N --style basic --export-json eight.json \
  -n "varnoke-batch encrypt -j 2" "$program encrypt -q --force -j 2 --pin-file pin s1.txt s2.txt s3.txt s4.txt s5.txt s6.txt s7.txt s8.txt" \
  -n "tr a-z b-za" "$(over_eight 'tr a-z b-za < {} > {}.tr')" \
  -n "ccrypt -e" "$(over_eight "ccrypt -e -K $key < {} > {}.cpt")" \
  -n "openssl enc -aes-256-cbc -pbkdf2" "$(over_eight "openssl enc -aes-256-cbc -pbkdf2 -pass pass:$key -in {} -out {}.aes")"
medians eight.json

echo "== peak resident memory (largest process of the run)"
for f in tiny.txt big.txt; do
  kb=$(/usr/bin/time -f %M "$program" encrypt -q --force --pin-file pin "$f" 2>&1 >/dev/null | tail -n 1)
  echo "varnoke-batch encrypt $f ($(stat -c %s "$f") bytes): $kb KB"
done

echo "== the ${big_kb} KB file through a pipe"
hyperfine --runs "$runs" --warmup 1 -N --style basic --export-json pipe.json \
  -n "varnoke-batch encrypt -" "sh -c 'cat big.txt | $program encrypt -q --pin-fd 3 - 3<pin > big.out'" \
  -n "tr a-z b-za" "sh -c 'cat big.txt | tr a-z b-za > big.tr'" \
  -n "ccrypt -e" "sh -c 'cat big.txt | ccrypt -e -K $key > big.cpt'" \
  -n "openssl enc -aes-256-cbc -pbkdf2" "sh -c 'cat big.txt | openssl enc -aes-256-cbc -pbkdf2 -pass pass:$key > big.aes'"
medians pipe.json

echo "== time to the first output byte: one line, then the producer waits 2 s"
python3 - "$program" <<'PY'
import os, subprocess, sys, time
program = sys.argv[1]
pin_r, pin_w = os.pipe()
os.write(pin_w, b"1234\n"); os.close(pin_w)
child = subprocess.Popen([program, "encrypt", "-q", "--pin-fd", "3", "-"], stdin=subprocess.PIPE,
                         stdout=subprocess.PIPE, pass_fds=(pin_r,), preexec_fn=lambda: os.dup2(pin_r, 3))
start = time.monotonic()
child.stdin.write(b"hello\n"); child.stdin.flush()
first = os.read(child.stdout.fileno(), 1)
took = time.monotonic() - start
time.sleep(2)
child.stdin.write(b"world\n"); child.stdin.close()
child.stdout.read(); child.wait()
print(f"  first byte after {took * 1000:.1f} ms (the producer ends 2000 ms after its first line)")
PY

echo "== peak resident memory of a ${pipe_mb} MB pipe"
kb=$( (yes 'The quick brown fox, 12 times over the lazy dog.' || true) | head -c $((pipe_mb * 1024 * 1024)) |
  /usr/bin/time -f %M "$program" encrypt -q --pin-fd 3 - 3<pin 2>&1 >/dev/null | tail -n 1)
echo "  varnoke-batch encrypt - (largest of its processes): $kb KB"
