#!/usr/bin/python3
"""Whole-process benchmark of "lumetra --auto --hide" on the AVX2 paths, for machines of either kind.

Usage: bench/wholeRun/vectorPathBench.py LUMETRA_BINARY BRACKET_DIR [--pairs N] [--before EARLIER_BINARY]
                                         [--native]

Most machines have AVX2 and no AVX-512; on one that has AVX-512 the program is held to its AVX2 paths
(LUMETRA_VECTOR_LIMIT=avx2) unless --native is given. After a warm-up of every side, rounds run in
turn (the order rotated between rounds), each side a whole process that decodes the three JPEG files
of BRACKET_DIR (the 17.9-megapixel reference bracket) and writes one JPEG file:
  ours    lumetra --auto --hide (offscreen, fresh settings)
  before  the same with EARLIER_BINARY, when given: what a change bought
  enfuse  enfuse --compression=95: exposure fusion, a general tool (the reference)
Reported: the median time of each side (the same statistic on every side), the per-round ratios as
median with lowest and highest, peak resident memory (GNU time's maximum RSS), the processor time
each got (user + system), thread counts and the 1-minute load average before and after.
Aim: ours at most 0.6 x enfuse; with --before, ours / before (lower is better).
"""
import os
import shutil
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from autoRunBench import alternate_rounds, ratio_line, timed  # noqa: E402

AIM = 0.6


def main():
    args = sys.argv[1:]
    if len(args) < 2:
        sys.exit(__doc__)
    binary, bracket_dir = os.path.abspath(args[0]), os.path.abspath(args[1])
    pairs = int(args[args.index("--pairs") + 1]) if "--pairs" in args else 5
    before = os.path.abspath(args[args.index("--before") + 1]) if "--before" in args else None
    native = "--native" in args
    photos = sorted(os.path.join(bracket_dir, f) for f in os.listdir(bracket_dir) if f.lower().endswith(".jpg"))
    if len(photos) != 3:
        sys.exit("expected three JPEG photos in " + bracket_dir)
    if not shutil.which("enfuse"):
        sys.exit("enfuse is missing: install setup/bench-packages.txt")
    work = tempfile.mkdtemp(prefix="vectorPathBench.")
    cpu = {"ours": [], "before": [], "enfuse": []}
    try:
        for folder in ("cfg", "home", "user", "out"):
            os.makedirs(os.path.join(work, folder))
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", HOME=os.path.join(work, "home"),
                   LUMETRA_SETTINGS_DIR=os.path.join(work, "cfg"), OMP_WAIT_POLICY="PASSIVE")
        env.pop("DISPLAY", None)
        if native:
            env.pop("LUMETRA_VECTOR_LIMIT", None)
        else:
            env["LUMETRA_VECTOR_LIMIT"] = "avx2"
        out = os.path.join(work, "out")

        def unattended(program, name):
            with open(os.path.join(work, "cfg", "Lumetra 3.ini"), "w") as ini:
                ini.write("[General]\nInstaller\\UserFolder=%s\n" % os.path.join(work, "user"))
            for f in os.listdir(out):
                os.remove(os.path.join(out, f))
            r = timed([program, "--auto", "--hide", "--output_dir=" + out] + photos, env=env, cpu=cpu[name])
            if len(os.listdir(out)) != 1:
                sys.exit("lumetra --auto --hide wrote %s" % os.listdir(out))
            return r

        def enfuse():
            return timed(["enfuse", "--compression=95", "-o", os.path.join(work, "enfuse.jpg")] + photos,
                         cpu=cpu["enfuse"])

        sides = [("ours", lambda: unattended(binary, "ours")), ("enfuse", enfuse)]
        if before:
            sides.append(("before", lambda: unattended(before, "before")))
        load_before = os.getloadavg()[0]
        print("lumetra --auto --hide on %s, %s paths, %d alternating rounds after a warm-up (load %.2f)"
              % (bracket_dir, "the processor's own" if native else "AVX2", pairs, load_before), flush=True)
        print("  warm-up: " + ", ".join("%s %.2f s" % (name, run()[0]) for name, run in sides), flush=True)
        for values in cpu.values():
            values.clear()
        times, peaks = alternate_rounds(sides, pairs, 2)
        load_after = os.getloadavg()[0]
    finally:
        shutil.rmtree(work, ignore_errors=True)

    print("whole process: 3 x JPEG decoded from files, 1 JPEG written to a file")
    print("threads: ours %d (worker threads = cores), enfuse its default (OpenMP)" % os.cpu_count())
    print("load average (1 min): %.2f before, %.2f after" % (load_before, load_after))
    for name, _ in sides:
        print("%-7s median %.2f s (min %.2f, max %.2f), processor time median %.2f s, peak RSS median %.0f MiB"
              % (name, statistics.median(times[name]), min(times[name]), max(times[name]),
                 statistics.median(cpu[name]), statistics.median(peaks[name])))
    print(ratio_line("ours / enfuse", times["ours"], times["enfuse"], AIM))
    if before:
        print(ratio_line("ours / before", times["ours"], times["before"], 1.0))
        print("processor time ours / before: median of pairs %.2f"
              % statistics.median(a / b for a, b in zip(cpu["ours"], cpu["before"])))


if __name__ == "__main__":
    main()
