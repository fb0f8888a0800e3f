#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Builds the Windows VST3 module on this Debian machine with MinGW-w64:
#   build-windows/OssickVeltrane_artefacts/Release/VST3/Ossick Veltrane.vst3
# (the bundle as Windows hosts expect it: Contents/x86_64-win/Ossick Veltrane.vst3 and
# Contents/Resources/moduleinfo.json), and the offline renderer build-windows/ossick-render.exe.
# Installs the Debian packages it needs and builds libpng and libjpeg for Windows once. With --tests
# it also builds the programs that test the module under Wine.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

with_tests=OFF
for arg in "$@"; do
    case "$arg" in
        --tests) with_tests=ON ;;
        *) echo "usage: build-windows.sh [--tests]" >&2; exit 2 ;;
    esac
done

windows_dir="${OSSICK_WINDOWS_BUILD_DIR:-$repo/build-windows}"

step "Debian packages for the Windows build (MinGW-w64, Wine)"
bash "$repo/scripts/install-deps.sh" g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 libz-mingw-w64-dev \
    wine64 wine64-tools
prepare_sources

step "libpng and libjpeg for Windows"
bash "$repo/scripts/cross-libs.sh" "$repo/cmake/mingw/toolchain.cmake" "$windows_dir/image-libs" libpng1.6 libjpeg-turbo

configure "$windows_dir" -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw/toolchain.cmake" \
    -DOSSICK_WINDOWS_LIBS="$windows_dir/image-libs" -DOSSICK_BUILD_TESTS="$with_tests" -DOSSICK_BUILD_BENCH="$with_tests" \
    -DOSSICK_LINUX_BUILD="$build_dir"
step "building the Windows module"
# The factory presets' files are made with the Windows module itself, run under Wine.
targets=(OssickVeltrane_VST3 OssickVeltrane_CLAP OssickVeltrane_Presets ossick-render)
[[ "$with_tests" == OFF ]] || targets+=(engine_bitidentity_tests vst3_host_tests reload_tests clap_host_tests vst3_view_tests engine_bench)
# JUCE's Windows code gives GCC's warning flags much to say: the log keeps it.
build_quietly "$windows_dir" "${targets[@]}"
echo "The Windows module: $windows_dir/OssickVeltrane_artefacts/Release/VST3/Ossick Veltrane.vst3"
echo "Its factory presets, for Documents/VST3 Presets/Brelloc Audio/Ossick Veltrane: $windows_dir/presets/vst3"
echo "The offline renderer: $windows_dir/ossick-render.exe"
