#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# A state saved by the Linux module loads in the Windows module with the same values and the other
# way round, and both save the same bytes for the same settings.
# Usage: state_across_platforms_test.sh LINUX_BUILD WINDOWS_BUNDLE WINDOWS_TOOL WINDOWS_PRESETS EMULATOR...
set -u
linux_build="$1" windows_bundle="$2" windows_tool="$3" windows_presets="$4"
shift 4
emulator=("$@")
linux_tool="$linux_build/ossick-vst3state"
linux_bundle="$linux_build/OssickVeltrane_artefacts/Release/VST3/Ossick Veltrane.vst3"
for needed in "$linux_tool" "$linux_bundle"; do
    [[ -e "$needed" ]] || { echo "FAIL: no $needed: build the Linux side first and configure OSSICK_LINUX_BUILD"; exit 1; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
status=0

# Every parameter away from its default; Mode 0.5 is Orbital, and the host's Bypass is on.
settings=(Mass=0.125 Gravity=0.25 Orbit=0.375 Distance=0.625 Mix=0.75 Mode=0.5 Active=0 Bypass=1)
expected="$(printf '%s\n' "${settings[@]}")"

linux() { "$linux_tool" "$@"; }
windows() { "${emulator[@]}" "$windows_tool" "$@"; }

linux save "$linux_bundle" "$work/linux.state" "${settings[@]}" || { echo "FAIL: the Linux module did not save"; exit 1; }
windows save "$windows_bundle" "$work/windows.state" "${settings[@]}" || { echo "FAIL: the Windows module did not save"; exit 1; }

if cmp -s "$work/linux.state" "$work/windows.state"; then
    echo "ok: both modules save the same $(stat -c %s "$work/linux.state") bytes"
else
    echo "FAIL: the two modules save different bytes for the same settings:"
    cmp -l "$work/linux.state" "$work/windows.state" | head -5
    status=1
fi

# The factory presets' files, made by each build through its own module, are the same files.
same_presets=0
for preset in "$linux_build"/presets/vst3/*.vstpreset; do
    if cmp -s "$preset" "$windows_presets/$(basename "$preset")"; then
        same_presets=$((same_presets + 1))
    else
        echo "FAIL: the Windows build's $(basename "$preset") differs from the Linux build's (or is missing)"
        status=1
    fi
done
if ((same_presets >= 12)); then
    echo "ok: both builds make the same $same_presets preset files"
else
    echo "FAIL: only $same_presets preset files alike in $linux_build/presets/vst3 and $windows_presets"
    status=1
fi

# The values as the Linux module reads its own state back: the settings, to the precision of a
# float parameter's round trip.
reference="$(linux load "$linux_bundle" "$work/linux.state")" || { echo "FAIL: the Linux module did not load its own state"; exit 1; }
if ! paste -d= <(echo "$expected") <(echo "$reference") |
        awk -F= '{ if ($1 != $3 || ($2 - $4) > 1e-6 || ($4 - $2) > 1e-6) { print "  " $1 "=" $2 " came back as " $3 "=" $4; bad = 1 } } END { exit bad }'; then
    echo "FAIL: the Linux module's own state does not give the settings back"
    status=1
fi

check() { # label, then the loading command
    local label="$1" shown
    shift
    if ! shown="$("$@" | tr -d '\r')"; then
        echo "FAIL ($label): the state did not load"
        status=1
    elif [[ "$shown" != "$reference" ]]; then
        echo "FAIL ($label): the values differ from the Linux module's own"
        diff <(echo "$reference") <(echo "$shown")
        status=1
    else
        echo "ok ($label): $(echo $shown)"
    fi
}
check "Linux state in the Windows module" windows load "$windows_bundle" "$work/linux.state"
check "Windows state in the Linux module" linux load "$linux_bundle" "$work/windows.state"
check "Windows state in the Windows module" windows load "$windows_bundle" "$work/windows.state"
exit $status
