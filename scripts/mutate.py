#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Puts one fault at a time into the sources and runs the tests that should
catch it.

Each fault in the list (scripts/mutants.txt by default) names a file, a
piece of its text that occurs there exactly once, the text that replaces
it, and the tests that should catch it: test binaries, each with an
optional --gtest_filter after a colon. For each fault the script writes
the faulty file, rebuilds only those binaries, runs them one after the
other, and puts the file back as it was, whatever happens meanwhile.

    scripts/mutate.py                   every fault in the list
    scripts/mutate.py wipe-line-answer  only the faults named
    scripts/mutate.py --check           only check that every fault applies

A fault is "caught" when a binary fails (or runs past the time-out),
"survived" when it passes, and "no-build" when the faulty tree does not
compile (such a fault tells nothing). The figures are printed, never
judged: no ratio is asserted anywhere.
"""

import argparse
import os
import pathlib
import signal
import subprocess
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent

# Test binaries, as the build names them, under the build tree's tests/.
BINARIES = {
    "runtime_tests",
    "cipher_tests",
    "dialogue_tests",
    "presenter_tests",
    "terminal_tests",
    "window_tests",
    "window_e2e_tests",
    "batch_tests",
    "e2e_tests",
    "terminal_e2e_tests",
}


class Mutant:
    def __init__(self, name):
        self.name = name
        self.fields = {}

    def __getattr__(self, key):
        try:
            return self.fields[key]
        except KeyError:
            raise AttributeError(key) from None


def unescape(value):
    # "\n" and "\\" only: enough for a fault that spans two lines.
    out, i = [], 0
    while i < len(value):
        if value[i] == "\\" and i + 1 < len(value) and value[i + 1] in "n\\":
            out.append("\n" if value[i + 1] == "n" else "\\")
            i += 2
        else:
            out.append(value[i])
            i += 1
    return "".join(out)


def read_list(path):
    """The faults of a list file: blocks that start with [name], then
    `key: value` lines (file, from, to, test, what). `test` is one or more
    `binary` or `binary:filter`, separated by spaces."""
    mutants, current = [], None
    for number, line in enumerate(path.read_text().splitlines(), 1):
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        if line.startswith("[") and line.rstrip().endswith("]"):
            current = Mutant(line.strip()[1:-1])
            mutants.append(current)
            continue
        key, sep, value = line.partition(":")
        if current is None or not sep:
            sys.exit(f"{path}:{number}: expected [name] or key: value")
        value = value[1:] if value.startswith(" ") else value
        current.fields[key.strip()] = unescape(value)
    names = set()
    for m in mutants:
        for key in ("file", "from", "to", "test"):
            if key not in m.fields:
                sys.exit(f"{path}: [{m.name}] has no {key}")
        m.runs = [tuple(t.partition(":")[::2]) for t in m.test.split()]
        for binary, _ in m.runs:
            if binary not in BINARIES:
                sys.exit(f"{path}: [{m.name}] names an unknown test binary {binary}")
        if m.name in names:
            sys.exit(f"{path}: [{m.name}] appears twice")
        names.add(m.name)
    return mutants


def faulty_text(m):
    """The file's text with the fault in, or a reason why it does not apply."""
    original = (ROOT / m.file).read_text()
    count = original.count(m.fields["from"])
    if count != 1:
        return original, None, f"'from' occurs {count} times in {m.file}"
    return original, original.replace(m.fields["from"], m.to, 1), None


class Restorer:
    """Puts a file back on every way out, a signal included. A copy also
    lies in the build tree, so that a run killed outright is mended by the
    next one."""

    def __init__(self, build):
        self.keep = build / "mutate-original"

    def mend_left_over(self):
        if not self.keep.is_dir():
            return
        for saved in self.keep.rglob("*"):
            if saved.is_file():
                target = ROOT / saved.relative_to(self.keep)
                target.write_bytes(saved.read_bytes())
                saved.unlink()
                print(f"put back {target.relative_to(ROOT)} from an earlier run")

    def save(self, rel, text):
        saved = self.keep / rel
        saved.parent.mkdir(parents=True, exist_ok=True)
        saved.write_text(text)
        self.rel, self.text = rel, text

    def restore(self):
        if getattr(self, "rel", None) is None:
            return
        (ROOT / self.rel).write_text(self.text)
        (self.keep / self.rel).unlink(missing_ok=True)
        self.rel = None


def run_one(m, build, restorer, timeout, log):
    original, faulty, why = faulty_text(m)
    if why:
        return "no-apply", why
    restorer.save(m.file, original)
    try:
        (ROOT / m.file).write_text(faulty)
        env = dict(os.environ, CCACHE_BASEDIR=str(ROOT))
        targets = sorted({binary for binary, _ in m.runs})
        built = subprocess.run(
            ["cmake", "--build", str(build), "-j2", "--target", *targets],
            stdout=log, stderr=subprocess.STDOUT, env=env)
        if built.returncode != 0:
            return "no-build", "the faulty tree does not compile"
        for binary, gtest_filter in m.runs:
            command = [str(build / "tests" / binary), "--gtest_brief=1"]
            if gtest_filter:
                command.append("--gtest_filter=" + gtest_filter)
            log.write(f"--- {' '.join(command)}\n")
            log.flush()
            try:
                ran = subprocess.run(command, cwd=build / "tests", stdout=log,
                                     stderr=subprocess.STDOUT, timeout=timeout,
                                     start_new_session=True)
            except subprocess.TimeoutExpired:
                return "caught", f"{binary} ran past {timeout} s"
            if ran.returncode != 0:
                return "caught", f"{binary} exit status {ran.returncode}"
        return "survived", ""
    finally:
        restorer.restore()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("names", nargs="*", help="faults to run (default: all)")
    parser.add_argument("--list", type=pathlib.Path, default=ROOT / "scripts" / "mutants.txt")
    parser.add_argument("--build", type=pathlib.Path, default=ROOT / "build")
    parser.add_argument("--timeout", type=int, default=300, help="seconds per test run")
    parser.add_argument("--check", action="store_true", help="only check that each fault applies")
    args = parser.parse_args()

    mutants = read_list(args.list)
    if args.names:
        unknown = set(args.names) - {m.name for m in mutants}
        if unknown:
            sys.exit("unknown: " + ", ".join(sorted(unknown)))
        mutants = [m for m in mutants if m.name in args.names]

    if args.check:
        bad = 0
        for m in mutants:
            _, _, why = faulty_text(m)
            if why:
                bad += 1
                print(f"{m.name}: {why}")
        print(f"{len(mutants) - bad} of {len(mutants)} faults apply")
        return 1 if bad else 0

    build = args.build.resolve()
    restorer = Restorer(build)
    restorer.mend_left_over()

    def stop(signum, _frame):
        restorer.restore()
        sys.exit(128 + signum)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)

    tally = {}
    with open(build / "mutate.log", "a") as log:
        for m in mutants:
            log.write(f"\n===== {m.name}\n")
            log.flush()
            started = time.monotonic()
            verdict, why = run_one(m, build, restorer, args.timeout, log)
            tally[verdict] = tally.get(verdict, 0) + 1
            seconds = time.monotonic() - started
            print(f"{verdict:9} {m.name}  ({seconds:.0f} s{', ' + why if why else ''})", flush=True)
    # Put the build back in step with the unchanged sources.
    env = dict(os.environ, CCACHE_BASEDIR=str(ROOT))
    targets = sorted({binary for m in mutants for binary, _ in m.runs})
    if targets:
        subprocess.run(["cmake", "--build", str(build), "-j2", "--target", *targets],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    print(", ".join(f"{v}: {n}" for v, n in sorted(tally.items())))
    return 0


if __name__ == "__main__":
    sys.exit(main())
