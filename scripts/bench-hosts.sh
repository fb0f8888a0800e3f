#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Measures our VST3 and LV2 bundles against Debian's LV2 reverbs, all loaded through JUCE's plug-in
# hosting in one process, and prints the table. Arguments go to the benchmark (--markdown, --repeats N).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

bench_dir="${OSSICK_HOST_BENCH_DIR:-$repo/build-hostbench}"

# The peers, and lv2ls to see what they call themselves. Ardour's own a-* plug-ins come in
# ardour-lv2-plugins, the part of the ardour package that holds them, in /usr/lib/lv2.
peers=(lilv-utils guitarix-lv2 calf-plugins dragonfly-reverb-lv2 ardour-lv2-plugins mda-lv2)

step "LV2 reverbs to compare with"
bash "$repo/scripts/install-deps.sh" "${peers[@]}"
prepare_sources

if [[ ! -f "$build_dir/CMakeCache.txt" ]]; then
    configure "$build_dir"
fi
step "building the plug-in bundles in $build_dir"
cmake --build "$build_dir" --target OssickVeltrane_VST3 OssickVeltrane_LV2 -j "$jobs"

# A folder of its own: the benchmark compiles JUCE with plug-in hosting switched on.
configure "$bench_dir" -DOSSICK_BUILD_HOST_BENCH=ON -DOSSICK_BUILD_TESTS=OFF -DOSSICK_BUILD_BENCH=OFF
step "building the host benchmark (the first time compiles JUCE: several minutes)"
cmake --build "$bench_dir" --target ossick_host_bench -j "$jobs"

step "running the host benchmark"
"$bench_dir/bench/ossick_host_bench_artefacts/Release/ossick_host_bench" --build "$build_dir" "$@"
