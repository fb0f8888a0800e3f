#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Block by block, through JUCE's plug-in hosting: how steady our VST3's blocks are at 32 to 256
# samples and 48 and 96 kHz, and what each block size costs, beside Debian's LV2 reverbs, in one
# process. Arguments go to the benchmark (--blocks N, --seconds S, --before BUNDLE, --cpu N).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

bench_dir="${OSSICK_HOST_BENCH_DIR:-$repo/build-hostbench}"

step "LV2 reverbs to compare with"
bash "$repo/scripts/install-deps.sh" guitarix-lv2 calf-plugins
prepare_sources

if [[ ! -f "$build_dir/CMakeCache.txt" ]]; then
    configure "$build_dir"
fi
step "building the VST3 bundle in $build_dir"
cmake --build "$build_dir" --target OssickVeltrane_VST3 -j "$jobs"

# The host benchmarks' folder: JUCE compiled with plug-in hosting switched on.
configure "$bench_dir" -DOSSICK_BUILD_HOST_BENCH=ON -DOSSICK_BUILD_TESTS=OFF -DOSSICK_BUILD_BENCH=OFF
step "building the block benchmark (the first time compiles JUCE: several minutes)"
cmake --build "$bench_dir" --target ossick_block_bench -j "$jobs"

step "running the block benchmark (a few minutes; keep the machine otherwise idle)"
"$bench_dir/bench/ossick_block_bench_artefacts/Release/ossick_block_bench" \
    --vst3 "$build_dir/OssickVeltrane_artefacts/Release/VST3/Ossick Veltrane.vst3" "$@"
