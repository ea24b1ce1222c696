#!/usr/bin/python3
"""Whole-process benchmark of the unattended run ("lumetra --auto"): three photos in, one JPEG out.

Usage: bench/wholeRun/autoRunBench.py LUMETRA_BINARY BRACKET_DIR [PAIRS]

BRACKET_DIR holds the reference bracket (three 17.9-megapixel JPEGs made by
../shared/tools/make_synth_bracket.py from Elephants_5640x3172.jpg). Each round runs, in turn and
with the order rotated between rounds, the same work three ways, each a whole process that decodes
the three JPEG files and writes one JPEG file:
  ours      lumetra --auto: merge to HDR, default tone mapping, save (offscreen, fresh settings)
  enfuse    enfuse: exposure fusion of the three photos (a general tool, not a tone mapper)
  yardstick djpeg of the three photos and cjpeg of one output: the decode/encode floor
enfuse and the floor are the references here; Luminance HDR's command line is the reference of
fixedCostBench.py, which measures the fixed cost of a run on small real brackets.
While it runs, a line for the warm-up and one for each round as it ends. Reported: the median time
of each (the same statistic on every side), the per-round ratios
ours/reference as median with lowest and highest, the peak resident memory of each process
(GNU time's maximum RSS), the thread counts and the 1-minute load average before and after.
Aims: faster than enfuse (ratio < 1), within 3x of the yardstick, peak memory of ours < 1 GiB.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def timed(command, env=None, cwd=None):
    """Runs command under GNU time; returns (seconds, peak RSS in MiB)."""
    with tempfile.NamedTemporaryFile("r", suffix=".time") as report:
        start = time.perf_counter()
        try:
            result = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name] + command, env=env, cwd=cwd,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=1800)
        except subprocess.TimeoutExpired:
            sys.exit("no end after 30 minutes (waiting for an answer?): " + " ".join(command))
        seconds = time.perf_counter() - start
        if result.returncode != 0:
            sys.exit("failed (%d): %s\n%s" % (result.returncode, " ".join(command), result.stderr.decode()[-2000:]))
        peak_kib = int(report.read().strip().splitlines()[-1])
    return seconds, peak_kib / 1024.0


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    binary, bracket_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    pairs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    photos = sorted(os.path.join(bracket_dir, f) for f in os.listdir(bracket_dir) if f.lower().endswith(".jpg"))
    if len(photos) != 3:
        sys.exit("expected three JPEG photos in " + bracket_dir)
    for tool in ("enfuse", "djpeg", "cjpeg"):
        if not shutil.which(tool):
            sys.exit(tool + " is missing: install setup/bench-packages.txt")

    work = tempfile.mkdtemp(prefix="autoRunBench.")
    try:
        for folder in ("cfg", "home", "user", "out"):
            os.makedirs(os.path.join(work, folder))
        with open(os.path.join(work, "cfg", "Lumetra 3.ini"), "w") as ini:
            ini.write("[General]\nInstaller\\UserFolder=%s\n" % os.path.join(work, "user"))
        # An unattended run never waits on a message box: it logs it and goes on.
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", HOME=os.path.join(work, "home"),
                   LUMETRA_SETTINGS_DIR=os.path.join(work, "cfg"), OMP_WAIT_POLICY="PASSIVE")
        env.pop("DISPLAY", None)
        out = os.path.join(work, "out")

        def ours():
            for f in os.listdir(out):
                os.remove(os.path.join(out, f))
            r = timed([binary, "--auto", "--output_dir=" + out] + photos, env=env)
            if len(os.listdir(out)) != 1:
                sys.exit("lumetra --auto wrote %s" % os.listdir(out))
            return r

        def enfuse():
            return timed(["enfuse", "--compression=95", "-o", os.path.join(work, "enfuse.jpg")] + photos)

        def yardstick():
            script = "; ".join("djpeg -outfile %s/in%d.ppm '%s'" % (work, i, p) for i, p in enumerate(photos))
            script += "; cjpeg -quality 95 -outfile %s/yard.jpg %s/in1.ppm" % (work, work)
            return timed(["bash", "-c", script])

        sides = [("ours", ours), ("enfuse", enfuse), ("yardstick", yardstick)]
        load_before = os.getloadavg()[0]
        print("Whole process: lumetra --auto on %s, %d alternating rounds after a warm-up (load %.2f)"
              % (bracket_dir, pairs, load_before), flush=True)
        # One warm-up of each side: files in the page cache, binaries loaded.
        warm_up = []
        for name, run in sides:
            warm_up.append("%s %.2f s" % (name, run()[0]))
        print("  warm-up: " + ", ".join(warm_up), flush=True)
        times = {name: [] for name, _ in sides}
        peaks = {name: [] for name, _ in sides}
        for round_index in range(pairs):
            order = sides[round_index % 3:] + sides[:round_index % 3]
            for name, run in order:
                seconds, peak = run()
                times[name].append(seconds)
                peaks[name].append(peak)
            print("  round %d of %d: %s  (load %.2f)" % (round_index + 1, pairs, ", ".join(
                "%s %.2f s" % (name, times[name][-1]) for name, _ in sides), os.getloadavg()[0]), flush=True)
        load_after = os.getloadavg()[0]
    finally:
        shutil.rmtree(work, ignore_errors=True)

    print("Whole process: 3 x JPEG decoded from files, 1 JPEG written to a file; %d alternating rounds" % pairs)
    print("threads: ours %d (worker threads = cores), enfuse its default (OpenMP), djpeg/cjpeg 1" % os.cpu_count())
    print("load average (1 min): %.2f before, %.2f after" % (load_before, load_after))
    for name, _ in sides:
        print("%-10s median %.2f s (min %.2f, max %.2f), peak RSS median %.0f MiB (max %.0f)" %
              (name, statistics.median(times[name]), min(times[name]), max(times[name]),
               statistics.median(peaks[name]), max(peaks[name])))
    for reference, aim in (("enfuse", 1.0), ("yardstick", 3.0)):
        ratios = [a / b for a, b in zip(times["ours"], times[reference])]
        print("ratio = ours / %s = %.2f (lowest %.2f, highest %.2f; median of rounds)   aim < %.1f" %
              (reference, statistics.median(ratios), min(ratios), max(ratios), aim))
    print("peak memory of ours = %.0f MiB   aim < 1024 MiB" % max(peaks["ours"]))


if __name__ == "__main__":
    main()
