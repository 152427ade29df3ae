#!/bin/bash
# The client's CPU time per frame on one of these scenes: each binary runs
# the scene for SHORT and for LONG frames with --fixed-step, and the
# difference of their user+system times over LONG-SHORT frames leaves the
# start-up out. Binaries alternate within each repetition, so a shared,
# noisy machine weighs on all of them alike; the medians close the output.
#
#   bench/scenes/measure.sh SCENE SHORT LONG REPS LABEL=BINARY...
#
# SCENE: move2, move32 (10,000 sprites of 2 or 32 px moving to and fro),
# chain2 (10,000 2 px sprites each running RepeatForever(Sequence(MoveBy,
# RotateBy, FadeTo))), chain2hidden (the same nodes hidden: nothing drawn),
# particles (one emitter with 10,000 live particles).
# A BINARY is kite-client or any program taking its --bundle and --frames.
set -e
scene=$1; short=$2; long=$3; reps=$4; shift 4
here=$(cd "$(dirname "$0")" && pwd)
writable=$(mktemp -d)
trap 'rm -rf "$writable"' EXIT
export LP_NUM_THREADS=${LP_NUM_THREADS:-2}
cpu() {
    /usr/bin/time -f "%U %S" "$1" --bundle "$here/$scene" --writable "$writable" --fixed-step --frames "$2" \
        2>&1 >/dev/null | tail -1 | awk '{print $1 + $2}'
}
declare -A all
for r in $(seq "$reps"); do
    for lb in "$@"; do
        label=${lb%%=*}; bin=${lb#*=}
        a=$(cpu "$bin" "$short"); b=$(cpu "$bin" "$long")
        ms=$(awk -v a="$a" -v b="$b" -v s="$short" -v l="$long" 'BEGIN { printf "%.2f", (b - a) * 1000 / (l - s) }')
        all[$label]="${all[$label]} $ms"
        echo "run $r $label $ms ms/frame (load $(cut -d' ' -f1 /proc/loadavg))"
    done
done
for lb in "$@"; do
    label=${lb%%=*}
    median=$(echo ${all[$label]} | tr ' ' '\n' | sort -n |
        awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
    echo "$scene $label median $median runs:${all[$label]}"
done
