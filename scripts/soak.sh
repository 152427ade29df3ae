#!/usr/bin/env bash
# Runs each test of the connection, dispatch, job-queue and device programs
# many times, every run in a fresh process, many processes at once, and
# reports per test how many runs passed. A test that depends on scheduling
# shows up here long before it fails a CI run.
#
#   scripts/soak.sh [program...]
#
# Settings (environment):
#   KITE_SOAK_RUNS    runs of each test (default 100)
#   KITE_SOAK_JOBS    processes at once (default: the number of processors)
#   KITE_SOAK_BUILD   build directory holding tests/ (default build-asan)
#   KITE_SOAK_LOGS    where the output of failed runs is kept
#                     (default: a new directory under /tmp)
#   KITE_SOAK_TIMEOUT seconds one run may take (default 300)
#   KITE_SOAK_FILTER  only tests whose Suite.Name matches this extended
#                     regular expression (default: all)
#
# Programs default to the connection, dispatch, job-queue, device, debug console
# and system-module tests.
# Exits 1 when any run failed; the summary names the log of each failure.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${KITE_SOAK_RUNS:-100}
jobs=${KITE_SOAK_JOBS:-$(nproc)}
build=${KITE_SOAK_BUILD:-build-asan}
limit=${KITE_SOAK_TIMEOUT:-300}
logs=${KITE_SOAK_LOGS:-$(mktemp -d /tmp/kite-soak.XXXXXX)}
export LC_ALL=C

if [ "$#" -gt 0 ]; then
  programs=("$@")
else
  programs=(client_socket_test client_net_dispatch_test client_inf_scheduler_test client_device_info_test
            client_reachability_monitor_test director_console_test client_system_module_test)
fi

case "$runs$jobs$limit" in
  *[!0-9]*) echo "soak: KITE_SOAK_RUNS, KITE_SOAK_JOBS and KITE_SOAK_TIMEOUT are whole numbers" >&2; exit 2 ;;
esac
[ "$runs" -gt 0 ] && [ "$jobs" -gt 0 ] || { echo "soak: runs and jobs must be above 0" >&2; exit 2; }

# The sanitizer settings scripts/test.sh runs with (harmless for other builds).
. scripts/sanitizer-env.sh
export KITE_TEST=1

mkdir -p "$logs"
list="$logs/tests"
: >"$list"
for p in "${programs[@]}"; do
  exe="$build/tests/$p"
  [ -x "$exe" ] || { echo "soak: no test program $exe (build first)" >&2; exit 2; }
  # gtest lists "Suite." followed by indented test names.
  "$exe" --gtest_list_tests | awk -v exe="$exe" '
    /^[^ ]/ { suite = $1; next }
    /^  /   { print exe, suite $1 }' | grep -E -- "${KITE_SOAK_FILTER:-.}" >>"$list" || true
done
tests=$(wc -l <"$list")
[ "$tests" -gt 0 ] || { echo "soak: no tests found" >&2; exit 2; }
echo "soak: $tests tests x $runs runs, $jobs at once, build $build, logs in $logs"

# One line per run, rounds in order so that different tests run side by side.
# The worker prints one short line per run (one write each, so lines from
# parallel workers never mix) and keeps the output of a failed run.
export SOAK_LOGS=$logs SOAK_LIMIT=$limit
worker='
  exe=$1 name=$2 round=$3
  out="$SOAK_LOGS/run.$name.$round"
  if timeout -k 10 "$SOAK_LIMIT" "$exe" --gtest_filter="$name" >"$out" 2>&1; then
    rm -f "$out"; echo "pass $name"
  else
    rc=$?
    mv "$out" "$SOAK_LOGS/FAILED.$name.$round.log"; echo "fail $name rc=$rc"
  fi'
start=$(date +%s)
for ((round = 1; round <= runs; round++)); do
  while read -r exe name; do
    printf '%s\n%s\n%s\n' "$exe" "$name" "$round"
  done <"$list"
done | xargs -d '\n' -n 3 -P "$jobs" bash -c "$worker" soak >"$logs/results" 2>&1 || true
elapsed=$(( $(date +%s) - start ))

awk -v runs="$runs" -v secs="$elapsed" '
  $1 == "pass" { pass[$2]++; seen[$2] = 1 }
  $1 == "fail" { fail[$2]++; seen[$2] = 1 }
  END {
    total = 0; bad = 0
    for (t in seen) {
      total += pass[t] + fail[t]; bad += fail[t]
      if (fail[t] > 0 || pass[t] + fail[t] != runs)
        printf "soak: %s passed %d of %d runs\n", t, pass[t], runs
    }
    printf "soak: %d runs, %d failed, %ds\n", total, bad, secs
  }' "$logs/results"

failed=$(grep -c '^fail' "$logs/results" || true)
done_runs=$(grep -c '^\(pass\|fail\)' "$logs/results" || true)
if [ "$failed" -ne 0 ] || [ "$done_runs" -ne $((tests * runs)) ]; then
  shopt -s nullglob
  shown=0
  for f in "$logs"/FAILED.*; do
    echo "soak: failure log $f"
    if [ "$shown" -lt 3 ]; then
      tail -n 40 "$f" | sed 's/^/    /'
      shown=$((shown + 1))
    fi
  done
  exit 1
fi
[ -n "${KITE_SOAK_LOGS:-}" ] || rm -rf "$logs"
