#!/usr/bin/env bash
# Builds the plug-in and every test program, then runs the whole suite.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

prepare_build -DOSSICK_BUILD_TESTS=ON
step "building the plug-in and the tests"
cmake --build "$build_dir" -j "$jobs"
step "running the tests"
ctest --test-dir "$build_dir" --output-on-failure
