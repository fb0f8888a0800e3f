#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Installs the Debian packages the build and the tests need, only those missing.
set -euo pipefail

packages=(
    cmake g++ pkg-config dpkg-dev ccache patch
    libasound2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libxtst-dev libgl-dev
    libjpeg-dev libpng-dev zlib1g-dev libflac-dev libvorbis-dev libogg-dev
    libgtest-dev libgmock-dev xvfb xauth liblilv-dev libjack-jackd2-dev
    "$@"
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2> /dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
    echo "[deps] all Debian packages present"
    exit 0
fi

echo "[deps] installing: ${missing[*]}"
sudo_cmd=()
[[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" > /dev/null
echo "[deps] done"
