#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Runs a build tree's GoogleTest cases a binary at a time instead of one
process per case, and reports each case as ctest would.

ctest starts a new process for every case; under AddressSanitizer each
start (its shadow memory, the run-time's set-up, the leak check at the
end) costs more than most cases. Here the cases ctest knows (their
binaries, environments, folders and time-outs, from `ctest
--show-only=json-v1`) are grouped by binary and environment, each group
split into a few processes, and those run side by side. A case labelled
`own_process` still gets a process of its own.

What ctest guarantees is kept: every case is reported passed, skipped or
failed; a case that runs past its time-out is killed and failed; a case
that ends its process (a sanitizer's report, a crash) is failed, and the
cases after it run in a new process; a process that ends with an error
after all its cases passed (a leak found at its end) is a failure of its
own. The output of each failed case is printed; the last line is ctest's
summary line, "N tests failed out of M".

    scripts/run_gtests.py BUILD_DIR [-j 2] [--shards 2] [-R REGEX] [-E REGEX]
"""

import argparse
import json
import os
import re
import signal
import subprocess
import sys
import threading
import time

DEFAULT_TIMEOUT = 1500.0  # ctest's own default, for cases without one

RUN = re.compile(r"^\[ RUN      \] (\S+)")
ENDED = re.compile(r"^\[ +(OK|FAILED|SKIPPED) +\] ([^\s,]+)")


def ctest_cases(build_dir):
    """The cases ctest would run in build_dir, in its order."""
    listing = subprocess.run(["ctest", "--show-only=json-v1"], cwd=build_dir, check=True,
                             capture_output=True, text=True).stdout
    cases = []
    for test in json.loads(listing)["tests"]:
        props = {p["name"]: p["value"] for p in test.get("properties", [])}
        command = test.get("command") or []
        filters = [a for a in command[1:] if a.startswith("--gtest_filter=")]
        if not command or len(filters) != 1:
            sys.exit(f"run_gtests: {test['name']} is not one GoogleTest case")
        cases.append({
            "name": test["name"],
            "gtest": filters[0][len("--gtest_filter="):],
            "binary": command[0],
            "extra": [a for a in command[1:] if not a.startswith("--gtest_filter=")],
            "env": tuple(props.get("ENVIRONMENT", [])),
            "cwd": props.get("WORKING_DIRECTORY", build_dir),
            "timeout": float(props.get("TIMEOUT", DEFAULT_TIMEOUT)),
            "own": "own_process" in props.get("LABELS", []),
        })
    return cases


def jobs_of(cases, shards):
    """The processes to run: each binary's cases (one environment and
    folder) dealt round-robin into `shards` groups, which spreads a
    binary's slow neighbours apart; own-process cases alone."""
    groups = {}
    jobs = []
    for case in cases:
        if case["own"]:
            jobs.append([case])
            continue
        key = (case["binary"], case["env"], case["cwd"], tuple(case["extra"]))
        groups.setdefault(key, []).append(case)
    for group in groups.values():
        n = max(1, min(shards, len(group)))
        jobs.extend(group[i::n] for i in range(n))
    # The biggest groups first, so that a long one does not start last.
    jobs.sort(key=len, reverse=True)
    return jobs


def gtest_pattern(name):
    # '-' starts gtest's negative patterns and ':' separates them; '?'
    # matches one character, the one written.
    return re.sub(r"[-:]", "?", name)


class Results:
    def __init__(self):
        self.lock = threading.Lock()
        self.outcome = {}  # ctest name -> "passed" | "skipped" | "failed"
        self.failures = []  # (title, output)
        self.processes = 0

    def record(self, case, outcome, seconds, output=None, why=""):
        with self.lock:
            self.outcome[case["name"]] = outcome
            if outcome == "failed":
                self.failures.append((f"{case['name']}{why}", output or ""))
            print(f"{outcome:>7} {seconds:7.2f} s  {case['name']}{why}", flush=True)

    def process_failed(self, title, output):
        with self.lock:
            self.failures.append((title, output))
            print(f" failed  {title}", flush=True)


def run_job(job, results):
    """Runs the job's cases in as few processes as a crash or a time-out
    allows."""
    by_gtest = {c["gtest"]: c for c in job}
    remaining = list(job)
    while remaining:
        first = remaining[0]
        env = dict(os.environ)
        for assignment in first["env"]:
            key, _, value = assignment.partition("=")
            env[key] = value
        pattern = ":".join(gtest_pattern(c["gtest"]) for c in remaining)
        argv = [first["binary"], f"--gtest_filter={pattern}"] + first["extra"]
        with results.lock:
            results.processes += 1
        proc = subprocess.Popen(argv, cwd=first["cwd"], env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, start_new_session=True)
        current = {"case": None, "since": time.monotonic(), "timed_out": False}
        done = set()
        any_failed = False  # gtest's own exit status then says so
        lines = []  # the output of the case that runs now
        all_output = []

        finished = threading.Event()

        def watchdog():
            while not finished.wait(0.5):
                case = current["case"]
                if case is not None and time.monotonic() - current["since"] > case["timeout"]:
                    current["timed_out"] = True
                    try:
                        os.killpg(proc.pid, signal.SIGKILL)
                    except ProcessLookupError:
                        pass
                    return

        guard = threading.Thread(target=watchdog, daemon=True)
        guard.start()
        for raw in proc.stdout:
            line = raw.decode("utf-8", "replace")
            all_output.append(line)
            lines.append(line)
            started = RUN.match(line)
            if started and started.group(1) in by_gtest:
                lines = [line]
                current["case"] = by_gtest[started.group(1)]
                current["since"] = time.monotonic()
                continue
            ended = ENDED.match(line)
            if ended and current["case"] is not None and ended.group(2) == current["case"]["gtest"]:
                case = current["case"]
                current["case"] = None
                outcome = {"OK": "passed", "SKIPPED": "skipped", "FAILED": "failed"}[ended.group(1)]
                results.record(case, outcome, time.monotonic() - current["since"], "".join(lines))
                done.add(case["gtest"])
                any_failed = any_failed or outcome == "failed"
                lines = []
        code = proc.wait()
        finished.set()
        guard.join()
        # Make sure nothing the process started outlives it.
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass
        unfinished = current["case"]
        if unfinished is not None:
            why = " (timeout)" if current["timed_out"] else f" (ended its process: status {code})"
            results.record(unfinished, "failed", time.monotonic() - current["since"],
                           "".join(lines), why)
            done.add(unfinished["gtest"])
        left = [c for c in remaining if c["gtest"] not in done]
        if not left and unfinished is None and code != 0 and not any_failed:
            results.process_failed(
                f"{os.path.basename(first['binary'])}: exit status {code} after its cases ended",
                "".join(all_output[-200:]))
        if left and len(left) == len(remaining):
            # Not one case ran: the binary itself is broken.
            for case in left:
                results.record(case, "failed", 0.0, "".join(all_output[-200:]),
                               f" (not run: status {code})")
            left = []
        remaining = left


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build_dir")
    parser.add_argument("-j", "--parallel", type=int, default=2)
    parser.add_argument("--shards", type=int, default=2,
                        help="processes per binary (default 2)")
    parser.add_argument("--binary", action="append",
                        help="only the cases of this test binary (a name; repeatable)")
    parser.add_argument("--per-case", action="store_true",
                        help="a process per case, as ctest runs them")
    parser.add_argument("-R", dest="include", help="only cases whose ctest name matches")
    parser.add_argument("-E", dest="exclude", help="leave out cases whose ctest name matches")
    args = parser.parse_args()
    build_dir = os.path.abspath(args.build_dir)
    cases = ctest_cases(build_dir)
    if args.binary:
        cases = [c for c in cases if os.path.basename(c["binary"]) in args.binary]
    if args.per_case:
        for case in cases:
            case["own"] = True
    if args.include:
        cases = [c for c in cases if re.search(args.include, c["name"])]
    if args.exclude:
        cases = [c for c in cases if not re.search(args.exclude, c["name"])]
    if not cases:
        sys.exit("run_gtests: no cases to run in " + build_dir)
    queue = jobs_of(cases, args.shards)
    results = Results()
    start = time.monotonic()
    lock = threading.Lock()

    def worker():
        while True:
            with lock:
                if not queue:
                    return
                job = queue.pop(0)
            run_job(job, results)

    workers = [threading.Thread(target=worker) for _ in range(max(1, args.parallel))]
    for w in workers:
        w.start()
    for w in workers:
        w.join()

    # A case that never reported (a fault of this script) is no pass.
    for case in cases:
        if case["name"] not in results.outcome:
            results.record(case, "failed", 0.0, "", " (never reported)")
    for title, output in results.failures:
        print(f"\n---- {title}\n{output}", end="")
    skipped = sorted(n for n, o in results.outcome.items() if o == "skipped")
    failed = sorted(n for n, o in results.outcome.items() if o == "failed")
    total = len(cases) + (len(results.failures) - len(failed))
    bad = len(results.failures)
    print(f"\n{len(cases)} cases in {results.processes} processes, "
          f"{time.monotonic() - start:.1f} s")
    if skipped:
        print("skipped:", *skipped, sep="\n  ")
    if failed:
        print("failed:", *failed, sep="\n  ")
    percent = 100 * (total - bad) // total if total else 100
    print(f"{percent}% tests passed, {bad} tests failed out of {total}")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
