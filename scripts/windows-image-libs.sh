#!/usr/bin/env bash
# Builds the Windows module's libpng and libjpeg from Debian 12's source packages with the MinGW-w64
# cross compiler, once, as static libraries under PREFIX (JUCE's Debian source carries no copies).
# Usage: windows-image-libs.sh PREFIX
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
prefix="$1"
toolchain="$here/cmake/mingw/toolchain.cmake"
marker="libpng1.6 libjpeg-turbo bookworm $(sha256sum "$toolchain" "${BASH_SOURCE[0]}" | sha256sum | cut -c1-16)"

if [[ -f "$prefix/.ossick-libs" && "$(cat "$prefix/.ossick-libs")" == "$marker" ]]; then
    echo "[windows] libpng and libjpeg for Windows already in $prefix"
    exit 0
fi

source "$here/scripts/debian-source.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
rm -rf "$prefix"
mkdir -p "$prefix"

build() { # package, then its CMake options
    local package="$1"
    shift
    echo "[windows] fetching and cross-building $package"
    fetch_debian_source "$work/$package" bookworm "$package"
    cmake -S "$work/$package/unpacked" -B "$work/$package/build" -G "Unix Makefiles" \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_POSITION_INDEPENDENT_CODE=ON "$@" > "$work/$package.log" 2>&1 &&
    cmake --build "$work/$package/build" -j "${OSSICK_JOBS:-2}" >> "$work/$package.log" 2>&1 &&
    cmake --install "$work/$package/build" >> "$work/$package.log" 2>&1 || {
        tail -n 40 "$work/$package.log" >&2
        echo "[windows] error: building $package for Windows failed" >&2
        exit 1
    }
}

build libpng1.6 -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DSKIP_INSTALL_PROGRAMS=ON
build libjpeg-turbo -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF
# JUCE reads JPEGs with the library's internal declarations, as Debian's libjpeg-dev installs them.
cp "$work/libjpeg-turbo/unpacked/jpegint.h" "$prefix/include/"
echo "$marker" > "$prefix/.ossick-libs"
echo "[windows] libpng and libjpeg for Windows ready in $prefix"
