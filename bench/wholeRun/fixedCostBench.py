#!/usr/bin/python3
"""Whole-process benchmark of the fixed cost of an unattended run on small real brackets.

Usage: bench/wholeRun/fixedCostBench.py LUMETRA_BINARY BRACKET_DIR [BRACKET_DIR ...] [--pairs N]
                                        [--before EARLIER_LUMETRA_BINARY]

On photos of a quarter megapixel the pixel work is small: what is measured is what every run pays
(start-up, window set-up, ExifTool, decode, saving). Each bracket is one row. For each, after a
warm-up of every side, rounds run in turn (the order rotated between rounds), each side a whole
process that decodes the bracket's JPEG files and writes one JPEG file at quality 95:
  ours       lumetra --auto --hide: merge to HDR, default tone mapping, save with metadata
             (offscreen, fresh settings)
  before     the same with EARLIER_LUMETRA_BINARY, when given: a change's effect on the fixed cost
  luminance  luminance-hdr-cli -q 95 -o: merge to HDR and tone map with its defaults (offscreen,
             fresh settings)
  yardstick  djpeg of every photo and cjpeg of one output: the decode/encode floor
Reported per bracket: the median time of each side (the same statistic on every side), the per-round
ratios ours/reference as median with lowest and highest, peak resident memory (GNU time's maximum
RSS), thread counts and the 1-minute load average before and after.
Aim: ours at most 0.5 x Luminance HDR's whole-process time; with --before, ours / before is printed
too (lower is better).
"""
import os
import shutil
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from autoRunBench import alternate_rounds, timed, yardstick  # noqa: E402

AIM = 0.5


def bench_bracket(binary, bracket_dir, pairs, before=None):
    photos = sorted(os.path.join(bracket_dir, f) for f in os.listdir(bracket_dir)
                    if f.lower().endswith((".jpg", ".jpeg")))
    if len(photos) < 2:
        sys.exit("expected at least two JPEG photos in " + bracket_dir)
    work = tempfile.mkdtemp(prefix="fixedCostBench.")
    try:
        for folder in ("cfg", "home", "lhome", "user", "out"):
            os.makedirs(os.path.join(work, folder))
        with open(os.path.join(work, "cfg", "Lumetra 3.ini"), "w") as ini:
            ini.write("[General]\nInstaller\\UserFolder=%s\n" % os.path.join(work, "user"))
        base = dict(os.environ, QT_QPA_PLATFORM="offscreen", OMP_WAIT_POLICY="PASSIVE")
        base.pop("DISPLAY", None)
        env = dict(base, HOME=os.path.join(work, "home"), LUMETRA_SETTINGS_DIR=os.path.join(work, "cfg"))
        # Luminance HDR keeps its settings under HOME: a folder of its own, as fresh as ours.
        lenv = dict(base, HOME=os.path.join(work, "lhome"), XDG_CONFIG_HOME=os.path.join(work, "lhome", ".config"))
        out = os.path.join(work, "out")

        def unattended(program):
            for f in os.listdir(out):
                os.remove(os.path.join(out, f))
            r = timed([program, "--auto", "--hide", "--output_dir=" + out] + photos, env=env)
            if len(os.listdir(out)) != 1:
                sys.exit("lumetra --auto --hide wrote %s" % os.listdir(out))
            return r

        def luminance():
            return timed(["luminance-hdr-cli", "-q", "95", "-o", os.path.join(work, "luminance.jpg")] + photos,
                         env=lenv, cwd=work)

        sides = [("ours", lambda: unattended(binary)), ("luminance", luminance),
                 ("yardstick", lambda: yardstick(photos, work, 0))]
        if before:
            sides.append(("before", lambda: unattended(before)))
        load_before = os.getloadavg()[0]
        print("Bracket %s: %d photos, %d alternating rounds after a warm-up (load %.2f)"
              % (os.path.basename(bracket_dir.rstrip("/")), len(photos), pairs, load_before), flush=True)
        print("  warm-up: " + ", ".join("%s %.2f s" % (name, run()[0]) for name, run in sides), flush=True)
        times, peaks = alternate_rounds(sides, pairs, 3)
        load_after = os.getloadavg()[0]
    finally:
        shutil.rmtree(work, ignore_errors=True)

    print("  whole process: %d x JPEG decoded from files, 1 JPEG (quality 95) written to a file" % len(photos))
    print("  threads: ours %d (worker threads = cores), luminance-hdr-cli its default, djpeg/cjpeg 1"
          % os.cpu_count())
    print("  load average (1 min): %.2f before, %.2f after" % (load_before, load_after))
    for name, _ in sides:
        # The median on every side.
        print("  %-10s median %.3f s (min %.3f, max %.3f), peak RSS median %.0f MiB" %
              (name, statistics.median(times[name]), min(times[name]), max(times[name]),
               statistics.median(peaks[name])))
    ratios = [a / b for a, b in zip(times["ours"], times["luminance"])]
    floor = [a / b for a, b in zip(times["ours"], times["yardstick"])]
    ratio = statistics.median(ratios)
    print("  ratio = ours / luminance-hdr-cli = %.2f (lowest %.2f, highest %.2f; median of rounds)   aim <= %.1f  %s"
          % (ratio, min(ratios), max(ratios), AIM, "met" if ratio <= AIM else "NOT met"))
    print("  ratio = ours / yardstick = %.1f (lowest %.1f, highest %.1f; median of rounds)"
          % (statistics.median(floor), min(floor), max(floor)), flush=True)
    if before:
        change = [a / b for a, b in zip(times["ours"], times["before"])]
        print("  ratio = ours / before = %.2f (lowest %.2f, highest %.2f; median of rounds)"
              % (statistics.median(change), min(change), max(change)), flush=True)
    return ratio <= AIM


def main():
    args = sys.argv[1:]
    pairs = 5
    if "--pairs" in args:
        at = args.index("--pairs")
        pairs = max(5, int(args[at + 1]))
        del args[at:at + 2]
    before = None
    if "--before" in args:
        at = args.index("--before")
        before = os.path.abspath(args[at + 1])
        del args[at:at + 2]
    if len(args) < 2:
        sys.exit(__doc__)
    for tool in ("luminance-hdr-cli", "djpeg", "cjpeg"):
        if not shutil.which(tool):
            sys.exit(tool + " is missing: install setup/bench-packages.txt")
    binary = os.path.abspath(args[0])
    met = [bench_bracket(binary, os.path.abspath(b), pairs, before) for b in args[1:]]
    # The ratio is reported, not enforced: a loaded machine must not fail the run.
    print("fixed cost aim met on %d of %d brackets" % (sum(met), len(met)))


if __name__ == "__main__":
    main()
