#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Builds the plug-in and every test program and runs the whole suite; then the whole suite again
# under AddressSanitizer with UndefinedBehaviorSanitizer, and the threading tests under
# ThreadSanitizer; between them, the Windows module built with MinGW-w64 and tested under Wine,
# and the engine built for 64-bit ARM and checked bit for bit under qemu.
# OSSICK_SANITIZERS=0 skips the sanitizer runs (for quick local loops).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

step "Debian packages for the tests in DAWs (Ardour 7, qtractor's scanner), of the presets' headroom (fluidsynth), beside a JACK server (jackd2) and under clang's real-time sanitizer"
bash "$repo/scripts/install-deps.sh" ardour qtractor python3 python3-numpy fluidsynth fluid-soundfont-gm jackd2 libclang-rt-19-dev
prepare_build -DOSSICK_BUILD_TESTS=ON
step "building the plug-in and the tests"
cmake --build "$build_dir" -j "$jobs"
step "running the tests"
ctest --test-dir "$build_dir" --output-on-failure

step "the Windows module and its tests, built with MinGW-w64"
bash "$repo/scripts/build-windows.sh" --tests
step "running the Windows module's tests under Wine"
ctest --test-dir "${OSSICK_WINDOWS_BUILD_DIR:-$repo/build-windows}" --output-on-failure

step "the engine built for 64-bit ARM"
bash "$repo/scripts/build-aarch64.sh"
step "running the ARM engine's bit-identity test under qemu (a few minutes)"
ctest --test-dir "${OSSICK_AARCH64_BUILD_DIR:-$repo/build-aarch64}" --output-on-failure

if [[ "${OSSICK_SANITIZERS:-1}" == "0" ]]; then
    exit 0
fi

asan_dir="${build_dir}-asan"
configure "$asan_dir" -DOSSICK_SANITIZE=address -DOSSICK_BUILD_BENCH=OFF
step "building under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --build "$asan_dir" -j "$jobs"
step "running the whole suite under AddressSanitizer and UndefinedBehaviorSanitizer"
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
LSAN_OPTIONS="suppressions=$repo/tests/sanitizers/lsan.supp:print_suppressions=0" \
    ctest --test-dir "$asan_dir" --output-on-failure

tsan_dir="${build_dir}-tsan"
configure "$tsan_dir" -DOSSICK_SANITIZE=thread -DOSSICK_BUILD_BENCH=OFF
step "building the threading tests under ThreadSanitizer"
cmake --build "$tsan_dir" --target threading_tests -j "$jobs"
step "running the threading tests under ThreadSanitizer"
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$repo/tests/sanitizers/tsan.supp" \
    ctest --test-dir "$tsan_dir" -R threading --output-on-failure
