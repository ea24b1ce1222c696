#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in their own tree and runs each for N seconds
# (default 60), seeded from the real sample files. Usage: fuzz/run-fuzzers.sh [seconds] [name...]
# Findings (crash-*, leak-*, timeout-*) are left in build-fuzz/findings/<fuzzer>/.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
seconds=${1:-60}
shift || true
source setup/build-env.sh
# The samples sit beside the repository (../shared/samples), as the tests expect them.
samples=${LUMETRA_SAMPLES:-$(cd .. && pwd)/shared/samples}
[ -d "$samples" ] || echo "warning: no samples in $samples; set LUMETRA_SAMPLES (fuzzing without seeds)" >&2

# The library is instrumented for coverage too (fuzzer-no-link); the fuzzer executables add
# -fsanitize=fuzzer themselves.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLUMETRA_TESTS=OFF -DLUMETRA_BENCH=OFF -DLUMETRA_SANITIZE=OFF \
  -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link,address,undefined" \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined" >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for src in fuzz/*Fuzzer.cpp; do targets+=("$(basename "$src" .cpp)"); done
fi
ninja -C build-fuzz -j "${FUZZ_JOBS:-3}" "${targets[@]}"

seed_files() {
  case "$1" in
    tiffFuzzer) echo "$samples"/exif/*.tiff ;;
    jpegExifFuzzer) echo "$samples"/exif/*.jpg ;;
    fitsFuzzer) echo "$samples"/fits/*.fits ;;
    radianceFuzzer) echo "$samples"/hdr/*.hdr ;;
    exrFuzzer) echo "$samples"/hdr/*.exr ;;
    jxlDecoderFuzzer) echo "$samples"/formats/*.jxl ;;
    heifDecoderFuzzer) echo "$samples"/formats/*.HEIC "$samples"/formats/*.avif ;;
    jpeg2000DecoderFuzzer) echo "$samples"/formats/*.j2k "$samples"/formats/*.jp2 ;;
    projectFileFuzzer) echo fuzz/seeds/project/*.lmpx ;;
    lut3dFuzzer) echo "$samples"/luts/*.cube ;;
    rawDecoderFuzzer) echo "$samples"/raw/* ;;
  esac
}

status=0
for name in "${targets[@]}"; do
  corpus=build-fuzz/corpus/$name
  findings=build-fuzz/findings/$name
  mkdir -p "$corpus" "$findings"
  # Small whole files made for the fuzzer (HEIF and AVIF are no use cut: they don't decode).
  for f in fuzz/seeds/"$name"/*; do
    [ -f "$f" ] && cp "$f" "$corpus/seed-$(basename "$f")"
  done
  for f in $(seed_files "$name"); do
    # Large seeds slow every run; keep the first 64 KiB of the big ones.
    [ -f "$f" ] || continue
    if [ "$name" = heifDecoderFuzzer ] && [ "$(stat -c %s "$f")" -gt 65536 ]; then continue; fi
    # The JPEG 2000 fuzzer takes its first byte as the container switch (odd: raw codestream).
    case "$name:$f" in
      jpeg2000DecoderFuzzer:*.j2k) { printf '\001'; head -c 65536 "$f"; } >"$corpus/seed-$(basename "$f")" ;;
      jpeg2000DecoderFuzzer:*) { printf '\000'; head -c 65536 "$f"; } >"$corpus/seed-$(basename "$f")" ;;
      # Project files hold their blocks after 64 KiB of header: keep them whole (they are small).
      projectFileFuzzer:*) cp "$f" "$corpus/seed-$(basename "$f")" ;;
      *) head -c 65536 "$f" >"$corpus/seed-$(basename "$f")" ;;
    esac
  done
  # libheif itself spends about 25 s (sanitized; Debian's heif-info about 30 s) on a 1.2 KB grid
  # whose tiles claim 16384 x 16384 pixels, before our code sees a pixel: the HEIF target gets a
  # longer limit for one input, so what it reports is ours.
  timeout=20
  [ "$name" = heifDecoderFuzzer ] && timeout=60
  echo "== $name: $seconds s (at most $timeout s an input)"
  # Leaks inside the system's libraries (the same list the tests use) are not ours to mend.
  if ! ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
      LSAN_OPTIONS=print_suppressions=0:suppressions="$PWD/tests/support/lsan.supp" QT_QPA_PLATFORM=offscreen \
      "build-fuzz/fuzz/$name" -max_total_time="$seconds" -rss_limit_mb=4096 -timeout="$timeout" -max_len=131072 \
      -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" 2>"build-fuzz/$name.log"; then
    echo "   FINDING: see build-fuzz/$name.log and $findings/"
    status=1
  fi
  grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "build-fuzz/$name.log" | sed 's/^/   /' || true
done
exit $status
