#!/usr/bin/env bash
# Builds kite-client and runs the example game (examples/game) headless; the
# last frame is written to a PNG.
#   scripts/run.sh [FRAMES [PNG]]     defaults: 180 frames, build/example-game.png
# Extra client options can follow, e.g. scripts/run.sh 180 out.png --scale 2
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh

frames=${1:-180}
png=${2:-build/example-game.png}
shift $(( $# > 2 ? 2 : $# ))
export LC_ALL=C

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)" --target kite-client

# The game's writable directory stays inside the build tree.
mkdir -p build/example-game-data
./build/app/kite-client --bundle examples/game --writable build/example-game-data \
  --frames "$frames" --screenshot "$png" "$@"
echo "last frame: $png"
