#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The engine built for Windows (MinGW-w64, run under Wine) against the engine built for Linux, on
# this machine: the time per sample of each mode, the two runs interleaved round by round so that
# a machine drifting between fast and slow states treats both alike; then how far the Windows
# engine's output departs from the Linux one's (the C libraries' double-precision sine and cosine
# and single-precision exp and pow differ). Builds both first (scripts/build-windows.sh --tests).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

windows_dir="${OSSICK_WINDOWS_BUILD_DIR:-$repo/build-windows}"
rounds="${OSSICK_BENCH_ROUNDS:-5}"
seconds=4

prepare_build
cmake --build "$build_dir" --target engine_bench -j "$jobs"
bash "$repo/scripts/build-windows.sh" --tests > /dev/null 2>&1
wine_run=("$repo/cmake/mingw/wine-run.sh" "$windows_dir/wine")

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

step "engine, $seconds s of audio at 48 kHz, block 256, best of $rounds interleaved rounds"
best() { sort -g | head -n 1; }
for mode in 0 1 2; do
    for round in $(seq "$rounds"); do
        "$build_dir/engine_bench" profile "$mode" "$seconds" | sed 's/.*: \([0-9.]*\) ns\/sample/\1/' >> "$work/linux-$mode"
        "${wine_run[@]}" "$windows_dir/engine_bench.exe" profile "$mode" "$seconds" 2> /dev/null | tr -d '\r' |
            sed 's/.*: \([0-9.]*\) ns\/sample/\1/' >> "$work/windows-$mode"
    done
done
printf '%-10s %14s %16s %16s\n' mode "Linux ns/sample" "Windows ns/sample" "Windows / Linux"
names=(Apple Orbital Principia)
for mode in 0 1 2; do
    linux="$(best < "$work/linux-$mode")"
    windows="$(best < "$work/windows-$mode")"
    printf '%-10s %14.2f %16.2f %16.3f\n' "${names[$mode]}" "$linux" "$windows" "$(awk -v w="$windows" -v l="$linux" 'BEGIN { print w / l }')"
done

step "the Windows engine's output against the Linux engine's (noise for 1 s, then its tail; 10 s in all)"
printf '%-10s %22s %16s %18s\n' mode "first differing sample" "largest |diff|" "largest |diff| (dB)"
for mode in 0 1 2; do
    "$build_dir/engine_bench" render "$mode" 10 "$work/linux.raw"
    "${wine_run[@]}" "$windows_dir/engine_bench.exe" render "$mode" 10 "$work/windows.raw" 2> /dev/null
    python3 - "$work/linux.raw" "$work/windows.raw" "${names[$mode]}" <<'PY'
import array, math, sys
a, b = array.array('f'), array.array('f')
a.frombytes(open(sys.argv[1], 'rb').read()); b.frombytes(open(sys.argv[2], 'rb').read())
assert len(a) == len(b), "the two renders differ in length"
first = next((i // 2 for i in range(len(a)) if a[i] != b[i]), None)
largest = max(abs(x - y) for x, y in zip(a, b))
db = "-inf" if largest == 0 else "%.1f" % (20 * math.log10(largest))
print("%-10s %22s %16.3g %18s" % (sys.argv[3], "none" if first is None else first, largest, db))
PY
done
