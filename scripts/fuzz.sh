#!/usr/bin/env bash
# Runs libFuzzer targets built in build-asan/fuzz (scripts/test.sh sanitize
# builds them) and reports each target's executions.
#
#   scripts/fuzz.sh [target...] [-t seconds]
#
#   target     a fuzz target, with or without the _fuzz suffix (image_tga or
#              image_tga_fuzz); none or "all" runs every target
#   -t seconds how long each target runs; without it each target runs the
#              number of inputs fuzz/budgets gives it (what CI runs), cut
#              at the budgets' max_seconds
#
# Settings (environment):
#   KITE_FUZZ_BUILD   build directory (default build-asan)
#   KITE_FUZZ_JOBS    targets run at once (default: the number of processors)
#   KITE_FUZZ_CORPUS  directory keeping each target's grown corpus between
#                     runs (<dir>/<target>); default: a temporary one, removed
#   KITE_FUZZ_SECONDS seconds for every target, as -t
#
# The committed seeds (fuzz/corpus/<target>) are read, never written. A crash
# prints the end of the target's log, keeps the input in <build>/fuzz-crashes
# and makes the script exit 1. A target that reaches max_seconds before its
# inputs are done is reported as SHORT (not a failure: the line says how far
# it got).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${KITE_FUZZ_BUILD:-build-asan}
jobs=${KITE_FUZZ_JOBS:-$(nproc)}
seconds=${KITE_FUZZ_SECONDS:-}
targets=()
while [ "$#" -gt 0 ]; do
  case "$1" in
    -t) seconds=${2:?-t needs seconds}; shift 2 ;;
    -h|--help) sed -n '2,25p' "$0"; exit 0 ;;
    all) shift ;;
    *) targets+=("${1%_fuzz}_fuzz"); shift ;;
  esac
done
case "$seconds$jobs" in
  *[!0-9]*) echo "fuzz: seconds and KITE_FUZZ_JOBS are whole numbers" >&2; exit 2 ;;
esac

if [ "${#targets[@]}" -eq 0 ]; then
  shopt -s nullglob
  for f in "$build"/fuzz/*_fuzz; do targets+=("$(basename "$f")"); done
  shopt -u nullglob
fi
[ "${#targets[@]}" -gt 0 ] || { echo "fuzz: no targets in $build/fuzz (build with -DKITE_FUZZ=ON)" >&2; exit 2; }

# A target's budget in inputs: its line in fuzz/budgets, else the default
# line; and the time any budgeted run is cut at.
budget() {
  awk -v t="$1" '$1 == t { print $2; found = 1; exit }
                 $1 == "default" { d = $2 }
                 END { if (!found) print (d == "" ? 120000 : d) }' fuzz/budgets
}
max_seconds=$(awk '$1 == "max_seconds" { print $2; exit }' fuzz/budgets)
max_seconds=${max_seconds:-180}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp}

work=$(mktemp -d /tmp/kite-fuzz.XXXXXX)
keep=${KITE_FUZZ_CORPUS:-}
trap 'rm -rf "$work"' EXIT

# One target: grows a corpus from the seeds for its inputs ("runs N") or its
# time ("time N"), then prints one line.
fuzz_one() {
  local name=$1 kind=$2 amount=$3 exe="$build/fuzz/$1"
  local corpus=${keep:+$keep/$name}
  corpus=${corpus:-$work/$name.corpus}
  local crashes="$build/fuzz-crashes"
  local log="$work/$name.log"
  mkdir -p "$corpus" "$crashes"
  local seeds=fuzz/corpus/$name
  [ -d "$seeds" ] || seeds=""
  local limit
  if [ "$kind" = runs ]; then
    limit=(-runs="$amount" -max_total_time="$max_seconds")
  else
    limit=(-max_total_time="$amount")
  fi
  local rc=0 start end
  start=$(date +%s)
  "$exe" "${limit[@]}" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$crashes/$name-" "$corpus" $seeds >/dev/null 2>"$log" || rc=$?
  end=$(date +%s)
  local runs cov ft secs=$((end - start))
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)
  if [ "$rc" -ne 0 ]; then
    { echo "fuzz: $name FAILED (exit $rc) after ${runs:-?} executions; log follows"
      tail -n 60 "$log"; } >"$work/$name.out"
    return 1
  fi
  local note=""
  if [ "$kind" = runs ] && [ "${runs:-0}" -lt "$amount" ]; then
    note="  SHORT of its $amount inputs (cut at ${max_seconds}s)"
  fi
  printf 'fuzz: %-20s %10s executions in %4ss  (%s/s)  cov %s  ft %s  corpus %s%s\n' \
    "$name" "${runs:-?}" "$secs" "$(( ${runs:-0} / (secs > 0 ? secs : 1) ))" "${cov:-?}" "${ft:-?}" \
    "$(find "$corpus" -type f | wc -l)" "$note" >"$work/$name.out"
}

failed=0
running=0
for name in "${targets[@]}"; do
  [ -x "$build/fuzz/$name" ] || { echo "fuzz: no target $build/fuzz/$name" >&2; exit 2; }
  if [ "$running" -ge "$jobs" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
  if [ -n "$seconds" ]; then
    fuzz_one "$name" time "$seconds" &
  else
    fuzz_one "$name" runs "$(budget "$name")" &
  fi
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
for name in "${targets[@]}"; do
  cat "$work/$name.out" 2>/dev/null || { echo "fuzz: $name gave no result"; failed=1; }
done
exit "$failed"
