#!/bin/sh
# Draws the statistics overlay's character image again and rewrites the
# source file that embeds it. Needs the Debian packages of scripts/deps.sh
# (libfreetype-dev, libpng-dev, fonts-dejavu-core). Run from anywhere:
#     tools/stats-digits/build.sh
set -e
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
font=${FONT:-/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
c++ -std=c++17 -O2 -o "$tmp/stats_digits" "$here/stats_digits.cpp" \
    $(pkg-config --cflags --libs freetype2 libpng)
"$tmp/stats_digits" "$font" "$root/kite/director/StatsDigits.cpp"
