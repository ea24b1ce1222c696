#!/usr/bin/env bash
# Builds the optimised tree with the benchmarks and runs the ones named (all when none is named).
# Idle OpenMP threads must sleep rather than spin between parallel loops; gcc's runtime reads that
# only from the environment at load time, so it is set here as the program's launcher does.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
./setup/install-deps.sh setup/bench-packages.txt
source setup/build-env.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMETRA_SANITIZE=OFF -DLUMETRA_TESTS=OFF -DLUMETRA_BENCH=ON >/dev/null
cmake --build build-bench -j "${BENCH_JOBS:-3}" # the machine is shared
export OMP_WAIT_POLICY=PASSIVE
names=("$@")
[[ ${#names[@]} -gt 0 ]] || names=(bench_image bench_input inputDecoderBench rawDecodeBench bench_hdr)
for name in "${names[@]}"; do
  program=$(find build-bench/bench -type f -name "$name" -perm -u+x | head -n 1)
  echo "== $name"
  "$program"
done
