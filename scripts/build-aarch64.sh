#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Builds the engine and its bit-identity test for 64-bit ARM Linux with Debian's cross compiler,
# into build-aarch64/: the engine's generic inner loops, without any x86 code. The test runs under
# qemu-user: ctest --test-dir build-aarch64 (scripts/test.sh does).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

arm_dir="${OSSICK_AARCH64_BUILD_DIR:-$repo/build-aarch64}"

step "Debian packages for the ARM build (cross compiler, qemu-user)"
bash "$repo/scripts/install-deps.sh" g++-aarch64-linux-gnu qemu-user
prepare_sources

step "zlib for ARM"
bash "$repo/scripts/cross-libs.sh" "$repo/cmake/aarch64/toolchain.cmake" "$arm_dir/libs" zlib

OSSICK_SOURCE_DIR="$repo/tests/aarch64" configure "$arm_dir" \
    -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/aarch64/toolchain.cmake" -DOSSICK_CROSS_LIBS="$arm_dir/libs"
step "building the engine and its bit-identity test for ARM"
build_quietly "$arm_dir" engine_bitidentity_tests
