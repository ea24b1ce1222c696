#!/usr/bin/env bash
# Installs what is missing, builds the test tree with AddressSanitizer and UBSan, runs every test.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
./setup/install-deps.sh
source setup/build-env.sh
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLUMETRA_SANITIZE=ON -DLUMETRA_BENCH=OFF \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" >/dev/null
cmake --build build-test -j "$jobs"
cd build-test
ctest --output-on-failure -j "$jobs" "$@"
