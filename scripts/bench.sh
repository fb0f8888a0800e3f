#!/usr/bin/env bash
# Builds and runs the engine benchmark (Release build), printing ratios against juce::Reverb.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

prepare_build
step "building the benchmark"
cmake --build "$build_dir" --target engine_bench -j "$jobs"
step "running the benchmark"
"$build_dir/engine_bench"
