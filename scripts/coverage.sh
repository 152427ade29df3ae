#!/usr/bin/env bash
# Line coverage of chosen sources by chosen test programs (gcc --coverage, in
# build-cov/).
#
#   scripts/coverage.sh "<test program>..." <source>...
#
# e.g. scripts/coverage.sh "client_device_info_test client_reachability_monitor_test" client/ReachabilityMonitor.cpp
#
# Code that runs in a forked child which ends with _exit (the JPEG XR decode,
# the namespace test) writes its counts through __gcov_dump; the link keeps
# that function (-u) so the child finds it.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$#" -ge 2 ] || { sed -n '2,11p' "$0"; exit 2; }
read -r -a programs <<<"$1"
shift
cmake -S . -B build-cov -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKITE_BUILD_BENCH=OFF \
  -DCMAKE_C_FLAGS="--coverage -O0" -DCMAKE_CXX_FLAGS="--coverage -O0" \
  -DCMAKE_EXE_LINKER_FLAGS="--coverage -Wl,-u,__gcov_dump" >/dev/null
cmake --build build-cov -j "${KITE_COVERAGE_JOBS:-4}" --target "${programs[@]}" >/dev/null
find build-cov -name '*.gcda' -delete
for p in "${programs[@]}"; do
  KITE_TEST=1 "build-cov/tests/$p" >/dev/null 2>&1 || echo "coverage: $p failed" >&2
done
for src in "$@"; do
  gcda=$(find build-cov -name "$(basename "$src").gcda" | head -n 1)
  if [ -z "$gcda" ]; then
    echo "$src: not run"
    continue
  fi
  gcov -n -o "$(dirname "$gcda")" "$gcda" 2>/dev/null |
    awk -v want="$PWD/$src" '/^File /{ f = $2; gsub("\047", "", f) } /^Lines executed/ && f == want { print want ": " $0 }' |
    sed "s|$PWD/||"
done
