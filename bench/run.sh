#!/usr/bin/env bash
# Builds the optimised tree with the benchmarks and runs the ones named (all when none is named),
# each printing its ratio to its reference beside the aim.
# Idle OpenMP threads must sleep rather than spin between parallel loops; gcc's runtime reads that
# only from the environment at load time, so it is set here as the program's launcher does.
# The 17.9-megapixel reference bracket is made once where $LUMETRA_HDR_BRACKET points
# (default /tmp/lumetra_synth_bracket) when it is not there yet.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
./setup/install-deps.sh setup/bench-packages.txt
source setup/build-env.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMETRA_SANITIZE=OFF -DLUMETRA_TESTS=OFF -DLUMETRA_BENCH=ON >/dev/null
cmake --build build-bench -j "${BENCH_JOBS:-3}" # the machine is shared
export OMP_WAIT_POLICY=PASSIVE

bracket=${LUMETRA_HDR_BRACKET:-/tmp/lumetra_synth_bracket}
if ! compgen -G "$bracket/bracket_*.jpg" >/dev/null; then
  /usr/bin/python3 ../shared/tools/make_synth_bracket.py \
    /usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg "$bracket"
fi
export LUMETRA_HDR_BRACKET=$bracket
# The 24-megapixel bracket of the peak-memory aim ($LUMETRA_24MP_BRACKET, default
# /tmp/lumetra_synth_bracket_24mp): the same photo scaled to 6000 x 4000, then the same maker.
bracket24=${LUMETRA_24MP_BRACKET:-/tmp/lumetra_synth_bracket_24mp}
if ! compgen -G "$bracket24/bracket_*.jpg" >/dev/null; then
  mkdir -p "$bracket24"
  /usr/bin/python3 -c 'import cv2, sys; cv2.imwrite(sys.argv[2], cv2.resize(cv2.imread(sys.argv[1]), (6000, 4000),
    interpolation=cv2.INTER_CUBIC), [cv2.IMWRITE_JPEG_QUALITY, 97])' \
    /usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg "$bracket24/source_6000x4000.jpg"
  /usr/bin/python3 ../shared/tools/make_synth_bracket.py "$bracket24/source_6000x4000.jpg" "$bracket24"
  rm "$bracket24/source_6000x4000.jpg"
fi
export LUMETRA_LOAD_BRACKET=${LUMETRA_LOAD_BRACKET:-$bracket}

# The whole-process benchmarks are scripts around a built program: the headless road on the
# reference bracket and on a real one ($LUMETRA_REAL_BRACKET), and "lumetra --auto" (against
# enfuse, 4 against 8 threads, and its peak memory on the 24-megapixel bracket).
real_bracket=${LUMETRA_REAL_BRACKET:-../shared/samples/brackets/frobisher_window_canon_5d2}
wholeRoadBench() {
  local road=build-bench/bench/wholeRoad/wholeRoad
  /usr/bin/python3 bench/wholeRoad/wholeRoadBench.py "$road" "$bracket" resources/presets/default.lmsx || return 1
  if [[ -d $real_bracket ]]; then
    /usr/bin/python3 bench/wholeRoad/wholeRoadBench.py "$road" "$real_bracket" resources/presets/default.lmsx
  else
    echo "   no real bracket at $real_bracket: skipped"
  fi
}
autoRunBench() {
  /usr/bin/python3 bench/wholeRun/autoRunBench.py build-bench/lumetra "$bracket" "${AUTO_RUN_PAIRS:-5}" "$bracket24"
}
# "lumetra --auto --hide" on the AVX2 paths against enfuse: what most machines, having AVX2 and no
# AVX-512, get (on a machine with AVX-512 the program is held to AVX2).
avx2RunBench() {
  /usr/bin/python3 bench/wholeRun/autoRunBench.py build-bench/lumetra "$bracket" "${AUTO_RUN_PAIRS:-5}" \
    --avx2 --hide --first-only
}
# The fixed cost of a run: "lumetra --auto" against Luminance HDR's command line on the small real
# brackets ($LUMETRA_SAMPLES, else ../shared/samples).
samples=${LUMETRA_SAMPLES:-../shared/samples}
fixedCostBench() {
  local brackets=()
  for name in frobisher_window_canon_5d2 room_lamp_7exp_canon_t2i; do
    [[ -d $samples/brackets/$name ]] && brackets+=("$samples/brackets/$name")
  done
  if [[ ${#brackets[@]} -eq 0 ]]; then
    echo "   no small brackets in $samples/brackets: skipped"
    return 0
  fi
  /usr/bin/python3 bench/wholeRun/fixedCostBench.py build-bench/lumetra "${brackets[@]}"
}

names=("$@")
[[ ${#names[@]} -gt 0 ]] || names=(bench_image rawDecodeBench inputDecoderBench bench_input loadPhotoBench bench_hdr
  bench_align bench_lens bench_lensCorrection bench_tonemap wholeRoadBench autoRunBench avx2RunBench fixedCostBench)
failed=()
for name in "${names[@]}"; do
  echo "== $name (load $(cut -d' ' -f1 /proc/loadavg))"
  if [[ $name == wholeRoadBench || $name == autoRunBench || $name == avx2RunBench || $name == fixedCostBench ]]; then
    "$name" || failed+=("$name")
    continue
  fi
  program=$(find build-bench/bench -type f -name "$name" -perm -u+x | head -n 1)
  if [[ -z $program ]]; then
    echo "   not built"
    failed+=("$name")
  elif ! "$program"; then
    failed+=("$name")
  fi
done
if [[ ${#failed[@]} -gt 0 ]]; then
  echo "failed: ${failed[*]}"
  exit 1
fi
