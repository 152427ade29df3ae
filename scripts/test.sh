#!/usr/bin/env bash
# Builds Kite and runs every test.
#   scripts/test.sh            GCC build in build/, all tests through ctest
#   scripts/test.sh sanitize   clang build with AddressSanitizer and
#                              UndefinedBehaviorSanitizer in build-asan/, all
#                              tests through ctest, then each fuzz target briefly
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
    seconds=${KITE_FUZZ_SECONDS:-15}
    shopt -s nullglob
    for f in build-asan/fuzz/*_fuzz; do
      name=$(basename "$f")
      corpus=$(mktemp -d)
      seeds=fuzz/corpus/$name
      [ -d "$seeds" ] || seeds=""
      echo "fuzzing $name for ${seconds}s"
      "$f" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 "$corpus" $seeds >/dev/null 2>"$corpus.log" \
        || { tail -n 60 "$corpus.log"; exit 1; }
      rm -rf "$corpus" "$corpus.log"
    done
    ;;
  *)
    echo "usage: $0 [normal|sanitize]" >&2
    exit 2
    ;;
esac
