#!/usr/bin/python3
"""The pictures of unattended runs, as hashes of their decoded pixels: a check that a change which
should not touch a picture did not.

Usage: bench/wholeRun/autoPictureHashes.py LUMETRA_BINARY SAMPLES_DIR [--output FILE] [--window | --batch]

Runs "lumetra --auto --hide" (offscreen, fresh settings, response-curve sampling seeded through
LUMETRA_SAMPLING_SEED) on every HDR file of SAMPLES_DIR/hdr, on one RAW photo and on every bracket
of SAMPLES_DIR/brackets, and prints one line per input: the input, the file written and
ImageMagick's signature of its decoded pixels (identify -format %#), which ignores metadata such as
the date a file was written. Run it on the build before and after a change and compare the lists
with diff. With --window the runs leave out "--hide", so that the main window starts the automatic run
and watches it rather than no window at all; the two lists should be equal. With
--batch each input is one task of the batch window, tone-mapped with resources/presets/default.lmsx,
run by batchTaskRun (built beside the program with the benchmarks): compare such a list with one
from before the change.
"""
import os
import shutil
import subprocess
import sys
import tempfile

RAW = "raw/nikon_d1.nef"


def inputs(samples):
    runs = []
    hdr = os.path.join(samples, "hdr")
    for name in sorted(os.listdir(hdr)):
        runs.append(("hdr/" + name, [os.path.join(hdr, name)]))
    if os.path.exists(os.path.join(samples, RAW)):
        runs.append((RAW, [os.path.join(samples, RAW)]))
    brackets = os.path.join(samples, "brackets")
    for name in sorted(os.listdir(brackets)):
        folder = os.path.join(brackets, name)
        photos = sorted(os.path.join(folder, f) for f in os.listdir(folder)
                        if f.lower().endswith((".jpg", ".jpeg", ".tif", ".tiff")))
        if photos:
            runs.append(("brackets/" + name, photos))
    return runs


PRESET = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources", "presets",
                      "default.lmsx")


def run_one(binary, photos, work, window, batch=False):
    out = os.path.join(work, "out")
    for folder in ("cfg", "home", "user", "out"):
        shutil.rmtree(os.path.join(work, folder), ignore_errors=True)
        os.makedirs(os.path.join(work, folder))
    with open(os.path.join(work, "cfg", "Lumetra 3.ini"), "w") as ini:
        ini.write("[General]\nInstaller\\UserFolder=%s\n" % os.path.join(work, "user"))
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", HOME=os.path.join(work, "home"),
               XDG_CONFIG_HOME=os.path.join(work, "home", ".config"),
               XDG_DATA_HOME=os.path.join(work, "home", ".local", "share"),
               LUMETRA_SETTINGS_DIR=os.path.join(work, "cfg"), LUMETRA_SAMPLING_SEED="1")
    env.pop("DISPLAY", None)
    if batch:
        command = [os.path.join(os.path.dirname(binary), "batchTaskRun"), out, PRESET] + photos
    else:
        switches = ["--auto"] if window else ["--auto", "--hide"]
        command = [binary] + switches + ["--output_dir=" + out] + photos
    result = subprocess.run(command, env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=1800)
    written = sorted(os.listdir(out))
    if result.returncode != 0 or len(written) != 1:
        return "-", "failed (exit %d, wrote %s): %s" % (result.returncode, written,
                                                        result.stderr.decode(errors="replace")[-300:].strip())
    signature = subprocess.run(["identify", "-format", "%#", os.path.join(out, written[0])],
                               capture_output=True, text=True, check=True).stdout.strip()
    return written[0], signature


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    binary, samples = os.path.abspath(sys.argv[1]), sys.argv[2]
    output = sys.argv[sys.argv.index("--output") + 1] if "--output" in sys.argv else None
    window = "--window" in sys.argv
    batch = "--batch" in sys.argv
    work = tempfile.mkdtemp(prefix="autoPictureHashes.")
    lines = []
    try:
        for name, photos in inputs(samples):
            written, signature = run_one(binary, photos, work, window, batch)
            lines.append("%s  %s  %s" % (name, written, signature))
            print(lines[-1], flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if output:
        with open(output, "w") as f:
            f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
