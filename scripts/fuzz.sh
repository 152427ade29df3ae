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
#   KITE_FUZZ_JOBS    fuzzing processes at once (default: the number of
#                     processors); a budgeted target may run several
#   KITE_FUZZ_CORPUS  directory keeping each target's grown corpus between
#                     runs (<dir>/<target>); default: a temporary one, removed
#   KITE_FUZZ_SECONDS seconds for every target, as -t
#
# The committed seeds (fuzz/corpus/<target>) are read, never written. A crash
# prints the end of the target's log, keeps the input in <build>/fuzz-crashes
# and makes the script exit 1. A target that reaches max_seconds before its
# inputs are done is reported as SHORT (not a failure: the line says how far
# it got). Every target's line gives its executions, wall seconds, rate per
# wall second and per CPU second (what it runs at on a core of its own).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${KITE_FUZZ_BUILD:-build-asan}
jobs=${KITE_FUZZ_JOBS:-$(nproc)}
seconds=${KITE_FUZZ_SECONDS:-}
targets=()
while [ "$#" -gt 0 ]; do
  case "$1" in
    -t) seconds=${2:?-t needs seconds}; shift 2 ;;
    -h|--help) sed -n '2,27p' "$0"; exit 0 ;;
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
# line; the processes that share it (third column, default 1); and the time
# any budgeted run is cut at.
budget() {
  awk -v t="$1" '$1 == t { print $2; found = 1; exit }
                 $1 == "default" { d = $2 }
                 END { if (!found) print (d == "" ? 120000 : d) }' fuzz/budgets
}
processes() {
  awk -v t="$1" '$1 == t && $3 ~ /^[0-9]+$/ && $3 > 0 { p = $3 } END { print (p == "" ? 1 : p) }' fuzz/budgets
}
max_len() {
  awk -v t="$1" '$1 == "max_len" && $2 == t && $3 ~ /^[0-9]+$/ { print "-max_len=" $3; exit }' fuzz/budgets
}
max_seconds=$(awk '$1 == "max_seconds" { print $2; exit }' fuzz/budgets)
max_seconds=${max_seconds:-180}

# The slowest targets start first (the "first" lines of fuzz/budgets, in their
# order), so that the phase does not end waiting for one of them.
first=$(awk '$1 == "first" { for (i = 2; i <= NF; i++) print $i }' fuzz/budgets)
ordered=()
for name in $first; do
  for t in "${targets[@]}"; do
    if [ "$t" = "$name" ]; then ordered+=("$t"); fi
  done
done
for t in "${targets[@]}"; do
  case " ${ordered[*]} " in
    *" $t "*) ;;
    *) ordered+=("$t") ;;
  esac
done
targets=("${ordered[@]}")

. scripts/sanitizer-env.sh

work=$(mktemp -d /tmp/kite-fuzz.XXXXXX)
keep=${KITE_FUZZ_CORPUS:-}
trap 'rm -rf "$work"' EXIT

# One target: grows a corpus from the seeds for its inputs ("runs N") or its
# time ("time N"), then prints one line. With P processes, each runs its
# share of the inputs on the one corpus (libFuzzer reloads what the others
# add every second).
fuzz_one() {
  local name=$1 kind=$2 amount=$3 procs=$4 exe="$build/fuzz/$1"
  local corpus=${keep:+$keep/$name}
  corpus=${corpus:-$work/$name.corpus}
  local crashes="$build/fuzz-crashes"
  mkdir -p "$corpus" "$crashes"
  local seeds=fuzz/corpus/$name
  [ -d "$seeds" ] || seeds=""
  local limit
  if [ "$kind" = runs ]; then
    limit=(-runs="$(( (amount + procs - 1) / procs ))" -max_total_time="$max_seconds")
  else
    limit=(-max_total_time="$amount")
  fi
  # -entropic_feature_frequency_threshold: libFuzzer keeps every feature
  # seen fewer times than this as "rare" and, for every feature of every
  # input, looks it up in that list. With its default (255) the targets that
  # build much from one input (thousands of features each) spent more time
  # in that lookup than in their own code; at 32 the list stays short, the
  # schedule still favours the inputs that reach rare features, and their
  # coverage is as good at a half more inputs a second.
  local lengths
  lengths=$(max_len "$name")
  local start end i pids=() rcs=()
  start=$(date +%s)
  for ((i = 0; i < procs; i++)); do
    "$exe" "${limit[@]}" $lengths -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
      -entropic_feature_frequency_threshold=32 \
      -artifact_prefix="$crashes/$name-" "$corpus" $seeds >/dev/null 2>"$work/$name.$i.log" &
    pids+=($!)
  done
  local rc=0 r
  for i in "${!pids[@]}"; do
    r=0
    wait "${pids[$i]}" || r=$?
    rcs+=("$r")
    [ "$r" -eq 0 ] || rc=$r
  done
  end=$(date +%s)
  # CPU seconds of the fuzzing processes (user + system), from the shell's
  # accounting of its finished children.
  local cpu
  times >"$work/$name.times"
  cpu=$(tail -n 1 "$work/$name.times" | awk '{ t = 0; for (i = 1; i <= 2; i++) { split($i, a, /[ms]/); t += a[1] * 60 + a[2] } printf "%.1f", t }')
  local runs=0 cov ft n secs=$((end - start)) log
  for ((i = 0; i < procs; i++)); do
    log="$work/$name.$i.log"
    n=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    runs=$((runs + ${n:-0}))
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2 || true)
    ft=$(grep -o 'ft: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2 || true)
  done
  if [ "$rc" -ne 0 ]; then
    {
      for ((i = 0; i < procs; i++)); do
        [ "${rcs[$i]}" -ne 0 ] || continue
        log="$work/$name.$i.log"
        echo "fuzz: $name FAILED (exit ${rcs[$i]}) after $(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1) executions; log follows"
        tail -n 60 "$log"
      done
    } >"$work/$name.out"
    return 1
  fi
  local note=""
  if [ "$kind" = runs ] && [ "$runs" -lt "$amount" ]; then
    note="  SHORT of its $amount inputs (cut at ${max_seconds}s)"
  fi
  [ "$procs" -eq 1 ] || note="  ($procs processes)$note"
  printf 'fuzz: %-20s %8s executions in %4ss  (%s/s; %s CPU-s, %s per CPU-s)  cov %s  ft %s  corpus %s%s\n' \
    "$name" "$runs" "$secs" "$(( runs / (secs > 0 ? secs : 1) ))" "$cpu" \
    "$(awk -v r="$runs" -v c="$cpu" 'BEGIN { printf "%d", (c > 0) ? r / c : 0 }')" \
    "${cov:-?}" "${ft:-?}" "$(find "$corpus" -type f | wc -l)" "$note" >"$work/$name.out"
}

failed=0
running=0    # processes running
declare -A slots   # processes of each running target, by its job's pid
start_all=$(date +%s)
for name in "${targets[@]}"; do
  [ -x "$build/fuzz/$name" ] || { echo "fuzz: no target $build/fuzz/$name" >&2; exit 2; }
  procs=1
  [ -n "$seconds" ] || procs=$(processes "$name")
  [ "$procs" -le "$jobs" ] || procs=$jobs
  while [ "$running" -gt 0 ] && [ $((running + procs)) -gt "$jobs" ]; do
    pid=0
    wait -n -p pid || failed=1
    running=$((running - ${slots[$pid]}))
    unset "slots[$pid]"
  done
  if [ -n "$seconds" ]; then
    fuzz_one "$name" time "$seconds" 1 &
  else
    fuzz_one "$name" runs "$(budget "$name")" "$procs" &
  fi
  slots[$!]=$procs
  running=$((running + procs))
done
while [ "$running" -gt 0 ]; do
  pid=0
  wait -n -p pid || failed=1
  running=$((running - ${slots[$pid]}))
  unset "slots[$pid]"
done
for name in "${targets[@]}"; do
  cat "$work/$name.out" 2>/dev/null || { echo "fuzz: $name gave no result"; failed=1; }
done
echo "fuzz: ${#targets[@]} targets in $(( $(date +%s) - start_all ))s, $jobs processes at once"
exit "$failed"
