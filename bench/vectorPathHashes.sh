#!/usr/bin/env bash
# The fingerprints of bench/ (tone mapping, local contrast, HDR merge, and the pictures of
# unattended runs: hidden, through the window, as batch tasks), each with the processor's own
# choice of vector paths and again with LUMETRA_VECTOR_LIMIT=avx2 (the AVX2 paths where the
# processor has AVX-512), into one file per list in OUTPUT_DIR. Run it on the build before and
# after a change made for speed and compare the folders with diff -r; on a machine with AVX-512
# the two paths' lists should be equal too.
# Usage: bench/vectorPathHashes.sh BUILD_DIR OUTPUT_DIR [SAMPLES_DIR]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
samples=${3:-$here/../../shared/samples}
export OMP_WAIT_POLICY=PASSIVE
for path in native avx2; do
  if [[ $path == avx2 ]]; then export LUMETRA_VECTOR_LIMIT=avx2; else unset LUMETRA_VECTOR_LIMIT; fi
  "$build/bench/tonemap/bench_tonemap_hash" >"$out/toneMapping.$path"
  "$build/bench/tonemap/bench_local_contrast_hash" >"$out/localContrast.$path"
  "$build/bench/hdr/bench_hdr_hashes" >"$out/merge.$path"
  for mode in hidden window batch; do
    switch=()
    [[ $mode == hidden ]] || switch=(--$mode)
    /usr/bin/python3 "$here/wholeRun/autoPictureHashes.py" "$build/lumetra" "$samples" "${switch[@]}" \
      >"$out/pictures-$mode.$path"
  done
done
echo "lists in $out"
