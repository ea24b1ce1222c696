#!/usr/bin/python3
"""Whole-process benchmark of the unattended run ("lumetra --auto"): three photos in, one JPEG out.

Usage: bench/wholeRun/autoRunBench.py LUMETRA_BINARY BRACKET_DIR [PAIRS] [BRACKET_24MP_DIR]
                                      [--avx2] [--hide] [--before EARLIER_BINARY] [--first-only]

BRACKET_DIR holds the reference bracket (three 17.9-megapixel JPEGs made by
../shared/tools/make_synth_bracket.py from Elephants_5640x3172.jpg); BRACKET_24MP_DIR, when given,
three 24-megapixel JPEGs made the same way from that photo scaled to 6000 x 4000.

Options:
  --avx2        hold the program to its AVX2 paths (LUMETRA_VECTOR_LIMIT=avx2): most machines have
                AVX2 and no AVX-512, and on one that has AVX-512 this measures what they get.
                The aim of section 1 is then 0.6 x enfuse instead of 0.5 x.
  --hide        run "lumetra --auto --hide" (no window at all) instead of "lumetra --auto"
  --before EARLIER_BINARY
                a fourth side in section 1: the same run of an earlier build, for what a change
                bought (ratio ours / before, and the same for the processor time)
  --first-only  section 1 only

1. Whole process against the references. Each round runs, in turn and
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
(GNU time's maximum RSS), the processor time each got (user + system), the thread counts and the
1-minute load average before and after.
Aims: at most half of enfuse's time (ratio <= 0.5), within 3x of the yardstick.

2. Thread scaling: ours with 1, 2, 4 and 8 worker threads (the program's core-count setting) on the
reference bracket, the order rotated, PAIRS rounds. Reported: median times, ratio = 8 threads / 4
threads (aim <= 0.625, that is 8 threads at least 1.6x faster), the 2-thread run's processor time
over wall (aim <= 2.2: the setting holds every phase to two threads), and the processor time each side got
(user + system over wall): on a shared machine the 8-thread side can only be faster where it gets
the processors to run on, so a ratio that misses the aim is read beside that figure and the load.
Two bounds are read from the same runs:
  - the work: the processor time of the one-thread run, spread perfectly over every processor, is
    the least whole-process time this work can take here; printed as a ratio to enfuse's median
    of section 1 beside that section's aim (an aim below it cannot be met without less work). It
    is a bound from two medians of different loops, not a ratio of pairs;
  - the serial part s and the parallel part p of the run (Amdahl, from the 1- and 8-thread
    medians: T(n) = s + p / n), and the 8/4 ratio they give, (s + p/8) / (s + p/4).

3. Peak memory at 24 megapixels: ours and enfuse alternating on BRACKET_24MP_DIR, PAIRS pairs;
the peak resident memory of the whole process (GNU time's maximum RSS). Aim: ours < 1 GiB.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def timed(command, env=None, cwd=None, cpu=None):
    """Runs command under GNU time; returns (seconds, peak RSS in MiB); with a list as cpu, appends
    the child's user + system processor seconds to it."""
    with tempfile.NamedTemporaryFile("r", suffix=".time") as report:
        start = time.perf_counter()
        try:
            result = subprocess.run(["/usr/bin/time", "-f", "%U %S %M", "-o", report.name] + command, env=env, cwd=cwd,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=1800)
        except subprocess.TimeoutExpired:
            sys.exit("no end after 30 minutes (waiting for an answer?): " + " ".join(command))
        seconds = time.perf_counter() - start
        if result.returncode != 0:
            sys.exit("failed (%d): %s\n%s" % (result.returncode, " ".join(command), result.stderr.decode()[-2000:]))
        user, system, peak_kib = report.read().strip().splitlines()[-1].split()
    if cpu is not None:
        cpu.append(float(user) + float(system))
    return seconds, int(peak_kib) / 1024.0


def yardstick(photos, work, encoded, cpu=None):
    """The decode/encode floor as one timed process: djpeg of every photo into work, then cjpeg at
    quality 95 of the decoded photo number `encoded`. The paths reach the shell as arguments, never
    as part of its script."""
    script = ('i=0; for p in "${@:2}"; do djpeg -outfile "$1/in$i.ppm" "$p"; i=$((i + 1)); done; '
              'cjpeg -quality 95 -outfile "$1/yard.jpg" "$1/in%d.ppm"' % encoded)
    return timed(["bash", "-c", script, "yardstick", work] + photos, cpu=cpu)


def alternate_rounds(sides, rounds, decimals):
    """Runs every side once per round, the order rotated between rounds so that no side always
    comes first; each run returns (seconds, peak MiB). Prints each round; returns the times and
    peaks by side name."""
    times = {name: [] for name, _ in sides}
    peaks = {name: [] for name, _ in sides}
    for index in range(rounds):
        shift = index % len(sides)
        for name, run in sides[shift:] + sides[:shift]:
            seconds, peak = run()
            times[name].append(seconds)
            peaks[name].append(peak)
        print("  round %d of %d: %s  (load %.2f)" % (index + 1, rounds, ", ".join(
            "%s %.*f s" % (name, decimals, times[name][-1]) for name, _ in sides), os.getloadavg()[0]), flush=True)
    return times, peaks


def ratio_line(what, ours, reference, aim):
    """The median of the per-pair ratios with the lowest and highest, beside the aim (ratio <= aim)."""
    ratios = [a / b for a, b in zip(ours, reference)]
    median = statistics.median(ratios)
    return "ratio = %s = %.2f (lowest %.2f, highest %.2f; median of pairs)   aim <= %.3g: %s" % (
        what, median, min(ratios), max(ratios), aim, "holds" if median <= aim else "MISSED")


def report_section1(sides, times, peaks, cpu, pairs, load_before, load_after, enfuse_aim, before):
    print("Whole process: 3 x JPEG decoded from files, 1 JPEG written to a file; %d alternating rounds" % pairs)
    print("threads: ours %d (worker threads = cores), enfuse its default (OpenMP), djpeg/cjpeg 1" % os.cpu_count())
    print("load average (1 min): %.2f before, %.2f after" % (load_before, load_after))
    for name, _ in sides:
        print("%-10s median %.2f s (min %.2f, max %.2f), processor time median %.2f s, peak RSS median %.0f MiB "
              "(max %.0f)" % (name, statistics.median(times[name]), min(times[name]), max(times[name]),
                              statistics.median(cpu[name]), statistics.median(peaks[name]), max(peaks[name])))
    for reference, aim in (("enfuse", enfuse_aim), ("yardstick", 3.0)):
        print(ratio_line("ours / " + reference, times["ours"], times[reference], aim))
    if before:
        print(ratio_line("ours / before", times["ours"], times["before"], 1.0))
        print("processor time ours / before: median of pairs %.2f"
              % statistics.median(a / b for a, b in zip(cpu["ours"], cpu["before"])))
    print("peak memory of ours at 17.9 MP = %.0f MiB (highest of the rounds)" % max(peaks["ours"]))


def main():
    args = sys.argv[1:]
    avx2, hide, first_only = "--avx2" in args, "--hide" in args, "--first-only" in args
    before = None
    if "--before" in args:
        at = args.index("--before")
        if at + 1 >= len(args):
            sys.exit(__doc__)
        before = os.path.abspath(args[at + 1])
        del args[at:at + 2]
    args = [a for a in args if a not in ("--avx2", "--hide", "--first-only")]
    if len(args) < 2 or any(a.startswith("--") for a in args):
        sys.exit(__doc__)
    binary, bracket_dir = os.path.abspath(args[0]), os.path.abspath(args[1])
    pairs = int(args[2]) if len(args) > 2 else 5
    big_dir = os.path.abspath(args[3]) if len(args) > 3 and not first_only else None
    enfuse_aim = 0.6 if avx2 else 0.5
    run_name = "lumetra --auto" + (" --hide" if hide else "")

    def photos_in(folder):
        found = sorted(os.path.join(folder, f) for f in os.listdir(folder) if f.lower().endswith(".jpg"))
        if len(found) != 3:
            sys.exit("expected three JPEG photos in " + folder)
        return found

    photos = photos_in(bracket_dir)
    big_photos = photos_in(big_dir) if big_dir else None
    for tool in ("enfuse", "djpeg", "cjpeg"):
        if not shutil.which(tool):
            sys.exit(tool + " is missing: install setup/bench-packages.txt")

    work = tempfile.mkdtemp(prefix="autoRunBench.")
    try:
        for folder in ("cfg", "home", "user", "out"):
            os.makedirs(os.path.join(work, folder))
        # An unattended run never waits on a message box: it logs it and goes on.
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", HOME=os.path.join(work, "home"),
                   LUMETRA_SETTINGS_DIR=os.path.join(work, "cfg"), OMP_WAIT_POLICY="PASSIVE")
        env.pop("DISPLAY", None)
        if avx2:
            env["LUMETRA_VECTOR_LIMIT"] = "avx2"
        else:
            env.pop("LUMETRA_VECTOR_LIMIT", None)
        out = os.path.join(work, "out")
        cpu = {"ours": [], "before": [], "enfuse": [], "yardstick": []}

        def ours(threads=None, inputs=None, cpu=None, program=binary):
            # A fresh settings file each run (the program writes its own back): the worker thread
            # count is the core-count setting, the default being every core.
            with open(os.path.join(work, "cfg", "Lumetra 3.ini"), "w") as ini:
                ini.write("[General]\nInstaller\\UserFolder=%s\n" % os.path.join(work, "user"))
                if threads:
                    ini.write("[Performance]\nCoreCount=%d\n" % threads)
            for f in os.listdir(out):
                os.remove(os.path.join(out, f))
            command = [program, "--auto"] + (["--hide"] if hide else []) + ["--output_dir=" + out]
            r = timed(command + (inputs or photos), env=env, cpu=cpu)
            if len(os.listdir(out)) != 1:
                sys.exit("%s wrote %s" % (run_name, os.listdir(out)))
            return r

        def enfuse(inputs=None, cpu=None):
            return timed(["enfuse", "--compression=95", "-o", os.path.join(work, "enfuse.jpg")] + (inputs or photos),
                         cpu=cpu)

        sides = [("ours", lambda: ours(cpu=cpu["ours"])), ("enfuse", lambda: enfuse(cpu=cpu["enfuse"])),
                 ("yardstick", lambda: yardstick(photos, work, 1, cpu["yardstick"]))]
        if before:
            sides.append(("before", lambda: ours(cpu=cpu["before"], program=before)))
        load_before = os.getloadavg()[0]
        print("Whole process: %s on %s, %s paths, %d alternating rounds after a warm-up (load %.2f)"
              % (run_name, bracket_dir, "AVX2" if avx2 else "the processor's own", pairs, load_before), flush=True)
        # One warm-up of each side: files in the page cache, binaries loaded.
        warm_up = []
        for name, run in sides:
            warm_up.append("%s %.2f s" % (name, run()[0]))
        print("  warm-up: " + ", ".join(warm_up), flush=True)
        for values in cpu.values():
            values.clear()
        times, peaks = alternate_rounds(sides, pairs, 2)
        load_after = os.getloadavg()[0]
        section1 = sides
        if first_only:
            report_section1(section1, times, peaks, cpu, pairs, load_before, load_after, enfuse_aim, before)
            return

        # 2. Thread scaling on the reference bracket.
        counts = (1, 2, 4, 8)
        scaling = {n: [] for n in counts}
        scaling_cpu = {n: [] for n in counts}
        scaling_load = os.getloadavg()[0]
        print("Threads: ours with 1, 2, 4 and 8 worker threads, %d rounds, order rotated (load %.2f)" % (
            pairs, scaling_load), flush=True)
        for pair in range(pairs):
            shift = pair % len(counts)
            for threads in counts[shift:] + counts[:shift]:
                scaling[threads].append(ours(threads, cpu=scaling_cpu[threads])[0])
            print("  round %d of %d: 1 thread %.2f s, 2 threads %.2f s, 4 threads %.2f s, 8 threads %.2f s  (load %.2f)" % (
                pair + 1, pairs, scaling[1][-1], scaling[2][-1], scaling[4][-1], scaling[8][-1], os.getloadavg()[0]),
                flush=True)
        scaling_load_after = os.getloadavg()[0]

        # 3. Peak memory at 24 megapixels.
        big = {"ours": [], "enfuse": []}
        big_peaks = {"ours": [], "enfuse": []}
        if big_photos:
            print("24 megapixels: ours and enfuse on %s, %d alternating pairs (load %.2f)" % (
                big_dir, pairs, os.getloadavg()[0]), flush=True)
            for pair in range(pairs):
                sides = [("ours", lambda: ours(inputs=big_photos)), ("enfuse", lambda: enfuse(big_photos))]
                for name, run in (sides if pair % 2 == 0 else sides[::-1]):
                    seconds, peak = run()
                    big[name].append(seconds)
                    big_peaks[name].append(peak)
                print("  pair %d of %d: ours %.2f s %.0f MiB, enfuse %.2f s %.0f MiB  (load %.2f)" % (
                    pair + 1, pairs, big["ours"][-1], big_peaks["ours"][-1], big["enfuse"][-1],
                    big_peaks["enfuse"][-1], os.getloadavg()[0]), flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    report_section1(section1, times, peaks, cpu, pairs, load_before, load_after, enfuse_aim, before)

    print("Threads: whole process on the reference bracket, 1, 2, 4 and 8 worker threads; %d rounds, order rotated" % pairs)
    print("load average (1 min): %.2f before, %.2f after; %d processors" % (scaling_load, scaling_load_after,
                                                                            os.cpu_count()))
    for threads in counts:
        print("%d thread%s: median %.2f s (min %.2f, max %.2f), processor time / wall median %.2f" % (
            threads, "" if threads == 1 else "s", statistics.median(scaling[threads]), min(scaling[threads]),
            max(scaling[threads]),
            statistics.median([c / w for c, w in zip(scaling_cpu[threads], scaling[threads])])))
    print(ratio_line("8 threads / 4 threads", scaling[8], scaling[4], 0.625))
    two = statistics.median([c / w for c, w in zip(scaling_cpu[2], scaling[2])])
    print("2 threads: processor time / wall median %.2f   aim <= 2.2: %s" % (two, "holds" if two <= 2.2 else "MISSED"))
    processors = os.cpu_count()
    work = statistics.median(scaling_cpu[1])
    floor = work / processors
    print("work: processor time of the 1-thread run, median %.2f s; over %d processors at best %.2f s "
          "= %.2f x enfuse's median (aim of section 1: 0.5; out of reach while this is above it)" % (
              work, processors, floor, floor / statistics.median(times["enfuse"])))
    t1, t8 = statistics.median(scaling[1]), statistics.median(scaling[8])
    serial = max(0.0, (8 * t8 - t1) / 7)
    parallel = t1 - serial
    print("Amdahl from the 1- and 8-thread medians: serial part %.2f s, parallel part %.2f s; "
          "8 threads / 4 threads by this model %.2f" % (serial, parallel,
                                                  (serial + parallel / 8) / (serial + parallel / 4)))

    if big_photos:
        print("24 megapixels: whole process, 3 x JPEG in, 1 JPEG out; %d alternating pairs" % pairs)
        for name in ("ours", "enfuse"):
            print("%-10s median %.2f s, peak RSS median %.0f MiB (max %.0f)" % (
                name, statistics.median(big[name]), statistics.median(big_peaks[name]), max(big_peaks[name])))
        peak = max(big_peaks["ours"])
        print("peak memory of ours at 24 MP = %.0f MiB (highest of the runs)   aim < 1024 MiB: %s" % (
            peak, "holds" if peak < 1024 else "MISSED"))
    else:
        print("24 megapixels: no bracket given, peak memory not measured")


if __name__ == "__main__":
    main()
