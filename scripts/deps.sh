#!/usr/bin/env bash
# Installs the Debian packages Kite needs to build, test and run.
# Idempotent: only packages that are missing are installed.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev lld
  libgtest-dev libgmock-dev libbenchmark-dev
  libluajit-5.1-dev lua-cjson-dev
  zlib1g-dev libminizip-dev
  libcurl4-openssl-dev libssl-dev
  libpng-dev libjpeg-dev libtiff-dev libjxr-dev libjxr-tools
  libfreetype-dev libfontconfig-dev fonts-dejavu-core fonts-wqy-microhei
  libmp3lame-dev rapidjson-dev libxxhash-dev
  libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri
  libplist-dev libopenal-dev libsndfile1-dev libasound2-dev
  libx11-dev libxtst-dev xvfb
  libcli11-dev
  python3
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
