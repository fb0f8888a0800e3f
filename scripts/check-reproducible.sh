#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Builds the release of the current commit twice, from clones in two different folders, without
# ccache (a cached object would hide a difference), and compares what came out byte for byte: the
# artefacts in dist/ and the binaries inside them. Takes about an hour on 2 cores.
# Usage: check-reproducible.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

work="$(mktemp -d)"
# OSSICK_KEEP=1 keeps both clones, their logs and their dist/ for a closer look.
[[ "${OSSICK_KEEP:-0}" == 1 ]] && echo "check-reproducible: keeping $work" || trap 'rm -rf "$work"' EXIT
first="$work/a/src"
second="$work/another/folder/at/a/different/depth/src"
for clone in "$first" "$second"; do
    git clone -q "$repo" "$clone"
    # The same Debian source packages, so the two builds download nothing.
    if [[ -d "$repo/third_party/debian-sources" ]]; then
        mkdir -p "$clone/third_party"
        cp -r "$repo/third_party/debian-sources" "$clone/third_party/"
    fi
    step "release build in $clone"
    # The log and dist/ beside the clone: inside it they would make its tree look changed.
    (cd "$clone" && CCACHE_DISABLE=1 OSSICK_DIST_DIR="$clone.dist" bash scripts/release.sh > "$clone.log" 2>&1) || {
        tail -n 40 "$clone.log"
        echo "check-reproducible: the release build in $clone failed" >&2
        exit 1
    }
done

status=0
compare() { # label, file in the first build, file in the second
    if cmp -s "$2" "$3"; then
        echo "identical  $1"
    else
        echo "DIFFERENT  $1"
        status=1
    fi
}
for artefact in "$first.dist"/*; do
    compare "dist/$(basename "$artefact")" "$artefact" "$second.dist/$(basename "$artefact")"
done
for binary in "OssickVeltrane_artefacts/Release/VST3/Ossick Veltrane.vst3/Contents/x86_64-linux/Ossick Veltrane.so" \
              "OssickVeltrane_artefacts/Release/LV2/Ossick Veltrane.lv2/libOssick Veltrane.so" \
              "OssickVeltrane_artefacts/Release/CLAP/Ossick Veltrane.clap" \
              "OssickVeltrane_artefacts/Release/Standalone/Ossick Veltrane" "ossick-render"; do
    compare "Linux $binary" "$first/build-release/$binary" "$second/build-release/$binary"
done
for binary in "OssickVeltrane_artefacts/Release/VST3/Ossick Veltrane.vst3/Contents/x86_64-win/Ossick Veltrane.vst3" \
              "OssickVeltrane_artefacts/Release/CLAP/Ossick Veltrane.clap" "ossick-render.exe"; do
    [[ -f "$first/build-release-windows/$binary" ]] || continue
    compare "Windows $binary" "$first/build-release-windows/$binary" "$second/build-release-windows/$binary"
done
exit $status
