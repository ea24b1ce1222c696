#!/usr/bin/python3
"""The whole road headless (bench/wholeRoad) beside OpenCV and the decode/encode floor.

Usage: bench/wholeRoad/wholeRoadBench.py WHOLEROAD_BINARY BRACKET_DIR SETTINGS_FILE [ROUNDS]

BRACKET_DIR holds one bracket of JPEG photos (the 17.9-megapixel reference bracket made by
../shared/tools/make_synth_bracket.py from Elephants_5640x3172.jpg, or a real one of
../shared/samples/brackets). Each round runs, in turn and with the order rotated between rounds,
the same work three ways, each a whole process that decodes the JPEG files and writes one JPEG:
  ours    wholeRoad: probe and load, merge (True HDR), normalise, local-contrast preparation, first
          preview (automatic levels), full render with SETTINGS_FILE, JPEG (quality 95, sRGB)
  opencv  python3-opencv: imread, MergeDebevec with the photos' exposure times (read once with
          ExifTool before the rounds; OpenCV cannot read them), TonemapReinhard, imwrite (quality 95)
  floor   djpeg of every photo and cjpeg (quality 95) of one of them: decoding the inputs and
          encoding one output, single-threaded, one after the other
Luminance HDR's command line is not run: it is an HDR merging and tone-mapping program whose
implementation this project does not install, run or read. OpenCV and the floor are the references.
While it runs, a line for the warm-up and one for each round as it ends, so that a run of several
minutes shows where it is. Reported: the median time of each side (the same statistic everywhere), the per-round ratios
ours/reference as median with lowest and highest, the peak resident memory of each process (GNU
time's maximum RSS), our per-stage medians (time and peak), thread counts and the 1-minute load
average before and after. Aims: ours faster than OpenCV (ratio < 1) and within 3x of the floor.
"""
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

OPENCV_SCRIPT = r"""
import sys, cv2, numpy as np
out, times, files = sys.argv[1], sys.argv[2], sys.argv[3:]
images = [cv2.imread(f) for f in files]
hdr = cv2.createMergeDebevec().process(images, np.array([float(t) for t in times.split(',')], dtype=np.float32))
ldr = cv2.createTonemapReinhard().process(hdr)
cv2.imwrite(out, np.clip(ldr * 255.0 + 0.5, 0, 255).astype(np.uint8), [cv2.IMWRITE_JPEG_QUALITY, 95])
"""


def timed(command, cwd=None):
    """Runs command under GNU time; returns (seconds, peak RSS in MiB, standard output)."""
    with tempfile.NamedTemporaryFile("r", suffix=".time") as report:
        start = time.perf_counter()
        result = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name] + command, cwd=cwd,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        seconds = time.perf_counter() - start
        if result.returncode != 0:
            sys.exit("failed (%d): %s\n%s" % (result.returncode, " ".join(command), result.stderr.decode()[-2000:]))
        peak_kib = int(report.read().strip().splitlines()[-1])
    return seconds, peak_kib / 1024.0, result.stdout.decode()


def exposure_time(path):
    text = subprocess.run(["exiftool", "-n", "-s3", "-ExposureTime", path], stdout=subprocess.PIPE,
                          check=True).stdout.decode().strip()
    if not text:
        sys.exit("no exposure time in " + path)
    return float(text)


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    binary, bracket_dir, settings = (os.path.abspath(a) for a in sys.argv[1:4])
    rounds = int(sys.argv[4]) if len(sys.argv) > 4 else 5
    photos = sorted(os.path.join(bracket_dir, f) for f in os.listdir(bracket_dir)
                    if f.lower().endswith((".jpg", ".jpeg")))
    if len(photos) < 2:
        sys.exit("expected two or more JPEG photos in " + bracket_dir)
    for tool in ("djpeg", "cjpeg", "exiftool", "/usr/bin/time"):
        if not shutil.which(tool):
            sys.exit(tool + " is missing: install setup/bench-packages.txt")
    times = ",".join("%.9g" % exposure_time(p) for p in photos)

    work = tempfile.mkdtemp(prefix="wholeRoadBench.")
    stages = {}
    try:
        out = os.path.join(work, "out")
        os.makedirs(out)

        def ours():
            seconds, peak, text = timed([binary, bracket_dir, settings, out])
            if not os.path.isfile(os.path.join(out, "wholeRoad.jpg")):
                sys.exit("wholeRoad wrote no JPEG:\n" + text)
            for line in text.splitlines():
                m = re.match(r"stage (.+?)\s+([\d.]+) s\s+peak\s+(\d+) MB", line)
                if m:
                    stages.setdefault(m.group(1), []).append((float(m.group(2)), float(m.group(3))))
            return seconds, peak

        def opencv():
            return timed(["/usr/bin/python3", "-c", OPENCV_SCRIPT, os.path.join(work, "opencv.jpg"), times] + photos)[:2]

        def floor():
            script = "; ".join("djpeg -outfile %s/in%d.ppm '%s'" % (work, i, p) for i, p in enumerate(photos))
            script += "; cjpeg -quality 95 -outfile %s/floor.jpg %s/in0.ppm" % (work, work)
            return timed(["bash", "-c", script])[:2]

        sides = [("ours", ours), ("opencv", opencv), ("floor", floor)]
        load_before = os.getloadavg()[0]
        print("Whole process: %d JPEGs of %s, %d alternating rounds after a warm-up (load %.2f)"
              % (len(photos), bracket_dir, rounds, load_before), flush=True)
        # One warm-up of each side: files in the page cache, programs and libraries loaded.
        warm_up = []
        for name, run in sides:
            warm_up.append("%s %.2f s" % (name, run()[0]))
        print("  warm-up: " + ", ".join(warm_up), flush=True)
        stages.clear()
        seconds = {name: [] for name, _ in sides}
        peaks = {name: [] for name, _ in sides}
        for index in range(rounds):
            for name, run in sides[index % 3:] + sides[:index % 3]:
                s, p = run()
                seconds[name].append(s)
                peaks[name].append(p)
            print("  round %d of %d: %s  (load %.2f)" % (index + 1, rounds, ", ".join(
                "%s %.2f s" % (name, seconds[name][-1]) for name, _ in sides), os.getloadavg()[0]), flush=True)
        load_after = os.getloadavg()[0]
        threads = subprocess.run(["/usr/bin/python3", "-c", "import cv2; print(cv2.getNumThreads())"],
                                 stdout=subprocess.PIPE).stdout.decode().strip()
    finally:
        shutil.rmtree(work, ignore_errors=True)

    print("Whole process: %d JPEGs of %s decoded from files, 1 JPEG written to a file; %d alternating rounds"
          % (len(photos), bracket_dir, rounds))
    print("threads: ours %d (worker threads = cores), OpenCV %s, djpeg/cjpeg 1" % (os.cpu_count(), threads))
    print("load average (1 min): %.2f before, %.2f after" % (load_before, load_after))
    for name, _ in sides:
        print("%-7s median %.2f s (min %.2f, max %.2f), peak RSS median %.0f MiB (max %.0f)" %
              (name, statistics.median(seconds[name]), min(seconds[name]), max(seconds[name]),
               statistics.median(peaks[name]), max(peaks[name])))
    print("our stages (medians over the rounds):")
    for name, samples in stages.items():
        print("  %-22s %.3f s  peak %.0f MB" % (name, statistics.median(s for s, _ in samples),
                                               statistics.median(p for _, p in samples)))
    for reference, aim in (("opencv", 1.0), ("floor", 3.0)):
        ratios = [a / b for a, b in zip(seconds["ours"], seconds[reference])]
        print("ratio = ours / %s = %.2f (lowest %.2f, highest %.2f; median of rounds)   aim < %.1f   %s" %
              (reference, statistics.median(ratios), min(ratios), max(ratios), aim,
               "holds" if statistics.median(ratios) < aim else "MISSED"))


if __name__ == "__main__":
    main()
