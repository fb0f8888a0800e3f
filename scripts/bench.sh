#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Builds and runs the engine benchmark (Release build), printing ratios against juce::Reverb and
# the reference engine; first proves the vector sine against the maths library for every float
# argument the engine gives it.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

prepare_build
step "building the benchmark and the sine check"
cmake --build "$build_dir" --target engine_bench ossick-sinecheck -j "$jobs"
step "checking the vector sine against the maths library (about a minute)"
"$build_dir/ossick-sinecheck"
step "running the benchmark"
"$build_dir/engine_bench"
