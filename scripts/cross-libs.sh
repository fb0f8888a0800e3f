#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Builds libraries JUCE's Debian source links from the system (it carries no copies of them) for
# another platform, from Debian 12's source packages with a cross toolchain, once, as static
# libraries under PREFIX.
# Usage: cross-libs.sh TOOLCHAIN_FILE PREFIX PACKAGE... (libpng1.6, libjpeg-turbo, zlib)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
toolchain="$(realpath "$1")"
prefix="$(realpath -m "$2")"
shift 2
packages=("$@")
marker="${packages[*]} bookworm $(sha256sum "$toolchain" "${BASH_SOURCE[0]}" | sha256sum | cut -c1-16)"

if [[ -f "$prefix/.ossick-libs" && "$(cat "$prefix/.ossick-libs")" == "$marker" ]]; then
    echo "[cross] ${packages[*]} already in $prefix"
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
    echo "[cross] fetching and cross-building $package"
    fetch_debian_source "$work/$package" bookworm "$package"
    # zlib's CMake names its Windows resource file on every platform; Debian's source leaves it out.
    if [[ "$package" == zlib ]]; then
        mkdir -p "$work/zlib/unpacked/win32"
        : > "$work/zlib/unpacked/win32/zlib1.rc"
    fi
    cmake -S "$work/$package/unpacked" -B "$work/$package/build" -G "Unix Makefiles" \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_POSITION_INDEPENDENT_CODE=ON "$@" > "$work/$package.log" 2>&1 &&
    cmake --build "$work/$package/build" -j "${OSSICK_JOBS:-2}" >> "$work/$package.log" 2>&1 &&
    cmake --install "$work/$package/build" >> "$work/$package.log" 2>&1 || {
        tail -n 40 "$work/$package.log" >&2
        echo "[cross] error: cross-building $package failed" >&2
        exit 1
    }
}

for package in "${packages[@]}"; do
    case "$package" in
        libpng1.6)
            build libpng1.6 -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DSKIP_INSTALL_PROGRAMS=ON ;;
        libjpeg-turbo)
            build libjpeg-turbo -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF
            # JUCE reads JPEGs with the library's internal declarations, as Debian's libjpeg-dev installs them.
            cp "$work/libjpeg-turbo/unpacked/jpegint.h" "$prefix/include/" ;;
        zlib)
            build zlib
            # Only the static library, so that programs need no zlib where they run.
            rm -f "$prefix"/lib/libz.so* "$prefix"/lib/libz.dll* ;;
        *)
            echo "[cross] error: no recipe for $package" >&2
            exit 1 ;;
    esac
done
echo "$marker" > "$prefix/.ossick-libs"
echo "[cross] ${packages[*]} ready in $prefix"
