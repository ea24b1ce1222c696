#!/usr/bin/env bash
# Installs what is missing, builds the test tree with AddressSanitizer and UBSan, runs every test.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
./setup/install-deps.sh
source setup/build-env.sh
# Line tables only (-g1): the sanitizers' reports still name file and line, and the thirty test
# programs, each linking the whole engine and window code, take half the disk that full debug
# information needs (a machine with 7 GB free ran out with it).
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLUMETRA_SANITIZE=ON -DLUMETRA_BENCH=OFF \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" >/dev/null
cmake --build build-test -j "$jobs"
cd build-test
# Every test program turns shutdown into a recorded request itself; the environment says so too, for
# any child program a test starts.
export LUMETRA_SHUTDOWN_DRY_RUN=1
status=0
ctest --output-on-failure -j "$jobs" "$@" || status=$?
# The cases of a program share a process, so CTest counts a skipped case as part of a passed run:
# name the skipped ones and their reasons here.
skipped=$(awk '/^\[  SKIPPED \] .* \([0-9]+ ms\)$/ { sub(/ \([0-9]+ ms\)$/, ""); print $0 ": " prev } { prev = $0 }' \
  Testing/Temporary/LastTest.log 2>/dev/null | sort -u)
if [ -n "$skipped" ]; then
  echo "Skipped cases:"
  echo "$skipped"
fi
# A failing program's own output can run to thousands of lines above CTest's summary: repeat each
# failed case's assertions and any sanitizer report at the end, where a log's reader looks first.
if [ "$status" -ne 0 ]; then
  echo "Failures:"
  grep -E -A10 ': Failure$|^\[  FAILED  \] .* \([0-9]+ ms\)$|ERROR: (Address|Leak)Sanitizer|runtime error:' \
    Testing/Temporary/LastTest.log 2>/dev/null | grep -v 'This plugin does not support' | head -400 || true
fi
exit "$status"
