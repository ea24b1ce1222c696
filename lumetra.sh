#!/usr/bin/env bash
# Installs what is missing, builds the optimised program and runs it with the given arguments.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
./setup/install-deps.sh
source setup/build-env.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMETRA_TESTS=OFF -DLUMETRA_BENCH=OFF >/dev/null
cmake --build build-release --target lumetra -j "$jobs"
export OMP_WAIT_POLICY=${OMP_WAIT_POLICY:-PASSIVE}
exec ./build-release/lumetra "$@"
