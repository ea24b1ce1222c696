#!/usr/bin/python3
"""Runs one benchmark program from two build trees in alternating pairs and compares their figures.

    bench/compareBuilds.py BEFORE_BUILD AFTER_BUILD NAME [options] [-- program arguments]

BEFORE_BUILD and AFTER_BUILD are build folders of two checkouts (for instance a commit and its
parent, each built as Release with the benchmarks on). NAME is the benchmark program, found by
name under each tree's bench/ folder. Both sides get the same arguments and environment.

Pair k runs both sides back to back; the side that goes first swaps from pair to pair (before,
after, after, before, ...), so a load that rises or falls during the run weighs on both alike.
Every figure is the median over the pairs on each side (the same statistic both sides); the
per-pair ratio after / before is given as its median with the lowest and highest pair; a ratio
whose range holds 1.0 is within the noise, and a figure whose pairs all go one way by more than
3 % is marked. The 1-minute load average is read before every run.

Figures come from a Google Benchmark program's JSON report (--gbench: real time of each case in
its own unit, and its counters) or, for programs that print their own lines, from every number
followed by a unit (ms, s, MB, GB/s, %) in their output, named by the words in front of it.
Each run's output goes to the --keep folder as soon as it ends; when the comparison is stopped
(Ctrl-C or SIGTERM) the table of the complete pairs so far is printed, and --summarize FOLDER
prints the table again from a kept folder without running anything.
"""

import argparse
import json
import math
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time


def find_program(build, name):
    """The executable called name under build/bench (or anywhere in build when not there)."""
    for root in (os.path.join(build, "bench"), build):
        for folder, _, files in os.walk(root):
            if name in files:
                path = os.path.join(folder, name)
                if os.access(path, os.X_OK):
                    return os.path.abspath(path)
    return None


def load_average():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


def gbench_figures(report):
    """Real time of each case, and its counters, from a Google Benchmark JSON report."""
    figures = {}
    skip = {"name", "family_index", "per_family_instance_index", "run_name", "run_type", "repetitions",
            "repetition_index", "threads", "iterations", "real_time", "cpu_time", "time_unit",
            "aggregate_name", "aggregate_unit", "error_occurred", "error_message", "label",
            "bytes_per_second", "items_per_second"}
    for b in report.get("benchmarks", []):
        if b.get("run_type") == "aggregate" or b.get("error_occurred"):
            continue
        name = b["name"].replace("/min_time:1.000", "").replace("/real_time", "").replace("/manual_time", "")
        figures[f"{name} time [{b.get('time_unit', 'ns')}]"] = float(b["real_time"])
        for key, value in b.items():
            if key not in skip and isinstance(value, (int, float)):
                figures[f"{name} {key}"] = float(value)
    return figures


NUMBER_WITH_UNIT = re.compile(r"(-?\d+(?:\.\d+)?)\s*(ms|s|MB|GB/s|%)(?![\w/])")


def text_figures(output):
    """Every number followed by a unit in a program's own lines, named by the line's opening words
    and the words just before the number (a name that repeats gets #2, #3 ...)."""
    figures = {}
    section = ""
    for line in output.splitlines():
        matches = list(NUMBER_WITH_UNIT.finditer(line))
        if not line[:1].isspace():
            # An indented line belongs to the unindented line above it.
            section = ""
        if not matches:
            if line.strip() and not line[:1].isspace():
                section = line.strip()[:30] + ": "
            continue
        opening = re.split(r"[\d(]", line, maxsplit=1)[0].strip(" :,-")[:40]
        head = section + opening
        previous_end = 0
        for m in matches:
            words = re.findall(r"[A-Za-z][\w/-]*", line[previous_end:m.start()])
            label = " ".join(words[-3:])
            previous_end = m.end()
            key = f"{head} | {label} [{m.group(2)}]" if label and label != opening else f"{head} [{m.group(2)}]"
            name, n = key, 2
            while name in figures:
                name = f"{key} #{n}"
                n += 1
            figures[name] = float(m.group(1))
    return figures


def run_once(program, args, gbench, timeout, scratch, tag):
    """Runs program once; returns (figures, seconds, load before) or raises RuntimeError."""
    command = [program] + list(args)
    report = None
    if gbench:
        report = os.path.join(scratch, f"{tag}.json")
        command += [f"--benchmark_out={report}", "--benchmark_out_format=json"]
    load = load_average()
    start = time.monotonic()
    try:
        done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout,
                              cwd=scratch)
    except subprocess.TimeoutExpired:
        raise RuntimeError(f"{tag}: no result within {timeout} s")
    seconds = time.monotonic() - start
    output = done.stdout.decode("utf-8", "replace")
    with open(os.path.join(scratch, f"{tag}.txt"), "w") as f:
        f.write(output)
    with open(os.path.join(scratch, f"{tag}.meta"), "w") as f:
        json.dump({"seconds": seconds, "load": load}, f)
    if done.returncode != 0:
        tail = "\n".join(output.splitlines()[-5:])
        raise RuntimeError(f"{tag}: exit status {done.returncode}\n{tail}")
    figures = figures_of(scratch, tag)
    if not figures:
        raise RuntimeError(f"{tag}: no figures in the output")
    return figures, seconds, load


def figures_of(folder, tag):
    """A run's figures from its kept report: the JSON one when there is one, else its own lines."""
    report = os.path.join(folder, f"{tag}.json")
    if os.path.exists(report):
        with open(report) as f:
            return gbench_figures(json.load(f))
    with open(os.path.join(folder, f"{tag}.txt")) as f:
        return text_figures(f.read())


def summarize(folder):
    """The table again from a kept folder: runs numbered 1, 2 ... on both sides, complete pairs only."""
    results = {"before": [], "after": []}
    loads, seconds = [], {"before": [], "after": []}
    k = 1
    while all(os.path.exists(os.path.join(folder, f"{side}-{k}.txt")) for side in results):
        for side in results:
            results[side].append(figures_of(folder, f"{side}-{k}"))
            meta = os.path.join(folder, f"{side}-{k}.meta")
            if os.path.exists(meta):
                with open(meta) as f:
                    meta = json.load(f)
                seconds[side].append(meta["seconds"])
                loads.append(meta["load"])
        k += 1
    print_table(results, seconds, loads)


def describe(values):
    return f"{statistics.median(values):.3f} ({min(values):.3f}..{max(values):.3f})"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter,
                                     usage="%(prog)s BEFORE_BUILD AFTER_BUILD NAME [options] [-- program arguments]")
    parser.add_argument("before", help="build folder of the earlier tree")
    parser.add_argument("after", help="build folder of the later tree")
    parser.add_argument("name", help="benchmark program name, e.g. bench_image")
    parser.add_argument("--pairs", type=int, default=5, help="alternating pairs, at least 5 (default 5)")
    parser.add_argument("--gbench", action="store_true", help="Google Benchmark program: read its JSON report")
    parser.add_argument("--timeout", type=float, default=600, help="seconds one run may take (default 600)")
    parser.add_argument("--env", action="append", default=[], metavar="KEY=VALUE",
                        help="environment for both sides (repeatable)")
    parser.add_argument("--keep", metavar="FOLDER", help="keep every run's output in FOLDER")
    parser.add_argument("--summarize", metavar="FOLDER", help="only print the table of a kept FOLDER")
    argv = sys.argv[1:]
    # Everything after "--" goes to the benchmark program untouched.
    args = argv[argv.index("--") + 1:] if "--" in argv else []
    if "--summarize" in argv:
        # No build folders needed to read a kept folder again.
        at = argv.index("--summarize")
        if at + 1 >= len(argv):
            parser.error("--summarize needs a folder")
        summarize(argv[at + 1])
        return
    options = parser.parse_args(argv[:argv.index("--")] if "--" in argv else argv)
    if options.pairs < 5:
        parser.error("at least 5 pairs")

    programs = {}
    for side in ("before", "after"):
        programs[side] = find_program(getattr(options, side), options.name)
        if not programs[side]:
            sys.exit(f"{options.name} is not built in {getattr(options, side)}")
    for item in options.env:
        if "=" not in item:
            parser.error(f"--env {item}: KEY=VALUE expected")
        key, value = item.split("=", 1)
        os.environ[key] = value
    # Idle OpenMP threads sleep between parallel loops, as the program's launcher sets it.
    os.environ.setdefault("OMP_WAIT_POLICY", "PASSIVE")

    print(f"{' '.join([options.name] + args)}: {options.pairs} alternating pairs, medians both sides")
    for side in ("before", "after"):
        print(f"  {side}: {programs[side]}")
    sys.stdout.flush()

    if options.keep:
        os.makedirs(options.keep, exist_ok=True)
        scratch = options.keep
    else:
        scratch = tempfile.mkdtemp(prefix="compareBuilds.")
    results = {"before": [], "after": []}
    loads, seconds = [], {"before": [], "after": []}

    def stop(signum, frame):
        raise KeyboardInterrupt

    signal.signal(signal.SIGTERM, stop)
    try:
        for k in range(options.pairs):
            order = ("before", "after") if k % 4 in (0, 3) else ("after", "before")
            for side in order:
                try:
                    figures, took, load = run_once(programs[side], args, options.gbench, options.timeout, scratch,
                                                   f"{side}-{k + 1}")
                except RuntimeError as error:
                    print(f"  stopped: {error}")
                    break
                except KeyboardInterrupt:
                    print("  stopped: interrupted; the complete pairs so far follow")
                    break
                results[side].append(figures)
                seconds[side].append(took)
                loads.append(load)
                print(f"  pair {k + 1} {side:6s} {took:6.1f} s  load {load:.2f}", flush=True)
            else:
                continue
            break
    finally:
        if not options.keep:
            shutil.rmtree(scratch, ignore_errors=True)
    print_table(results, seconds, loads)


def print_table(results, seconds, loads):
    pairs = min(len(results["before"]), len(results["after"]))
    if pairs == 0:
        sys.exit("no complete pair")
    names = [n for n in results["before"][0] if all(n in r for r in results["before"][:pairs] + results["after"][:pairs])]
    width = max(len(n) for n in names + ["figure"])
    print(f"\n{'figure':{width}s} {'before':>11s} {'after':>11s}  after/before per pair: median (lowest, highest)")
    for name in names:
        b = [r[name] for r in results["before"][:pairs]]
        a = [r[name] for r in results["after"][:pairs]]
        ratios = [y / x for x, y in zip(b, a) if x != 0 and math.isfinite(x) and math.isfinite(y)]
        line = f"{name:{width}s} {statistics.median(b):11.4g} {statistics.median(a):11.4g}"
        if ratios:
            r = statistics.median(ratios)
            line += f"  {r:.3f} ({min(ratios):.3f}, {max(ratios):.3f})"
            # Every pair on one side of 1 and the median more than 3 % away: worth a look. With five
            # pairs, one figure in sixteen does that by chance alone, so a mark asks for a rerun.
            if len(ratios) >= 5 and (min(ratios) > 1 or max(ratios) < 1) and abs(r - 1) > 0.03:
                line += "  <- every pair one way"
        print(line)
    if loads:
        print(f"\n{pairs} pairs; seconds per run: before {describe(seconds['before'][:pairs])}, "
              f"after {describe(seconds['after'][:pairs])}; 1-minute load {describe(loads)}")
    else:
        print(f"\n{pairs} pairs (no run times or loads kept)")


if __name__ == "__main__":
    main()
