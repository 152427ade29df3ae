#!/usr/bin/env bash
# Builds Kite and runs every test.
#   scripts/test.sh            GCC build in build/, all tests through ctest
#   scripts/test.sh sanitize   clang build with AddressSanitizer and
#                              UndefinedBehaviorSanitizer in build-asan/, all
#                              tests through ctest, a short soak of the
#                              connection tests (scripts/soak.sh), then each
#                              fuzz target for its budget (scripts/fuzz.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh

jobs=$(nproc)
mode=${1:-normal}
export LC_ALL=C

case "$mode" in
  normal)
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
    cmake --build build -j "$jobs"
    ctest --test-dir build --output-on-failure -j "$jobs"
    ;;
  sanitize)
    CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DKITE_SANITIZE=ON -DKITE_FUZZ=ON -DKITE_BUILD_BENCH=OFF
    cmake --build build-asan -j "$jobs"
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp
    ctest --test-dir build-asan --output-on-failure -j "$jobs"
    # Scheduling-dependent tests show up when the connection, dispatch,
    # job-queue and device tests run many times side by side.
    KITE_SOAK_RUNS=${KITE_SOAK_RUNS:-10} ./scripts/soak.sh
    # Each fuzz target for its budget in fuzz/budgets (KITE_FUZZ_SECONDS
    # overrides them all).
    ./scripts/fuzz.sh
    ;;
  *)
    echo "usage: $0 [normal|sanitize]" >&2
    exit 2
    ;;
esac
