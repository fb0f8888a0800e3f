#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Shoots the Linux editor's window, then runs the Windows view test, which compares its own
# editor's window with that picture; then, for each DPI a Windows screen is commonly set to, sets
# the Wine prefix's DPI and runs the test's DPI cases against the Linux editor drawn on a display
# that scales its pixels as Windows does at that DPI (DPI / 96).
# Usage: view_test.sh LINUX_BUILD WINE_RUN PREFIX TEST.exe [ARGS...]
set -euo pipefail
linux_build="$1"
wine_run=("$2" "$3")
shift 3
shot="$linux_build/ossick-windowshot"
if [[ ! -x "$shot" ]]; then
    echo "FAIL: no $shot: build the Linux side first (scripts/test.sh does) and configure OSSICK_LINUX_BUILD" >&2
    exit 1
fi
work="$(mktemp -d)"
set_dpi() {
    "${wine_run[@]}" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f > /dev/null 2>&1
}
trap 'set_dpi 96 || true; rm -rf "$work"' EXIT
export OSSICK_PICTURE_DIR="${OSSICK_PICTURE_DIR:-$work}"

set_dpi 96
xvfb-run -a -s "-screen 0 1920x1600x24" "$shot" "$work/linux-editor.png" > /dev/null
OSSICK_LINUX_EDITOR_PNG="$work/linux-editor.png" "${wine_run[@]}" "$@"

#   DPI  Windows' scale
table=(
    "96  1"
    "120 1.25"
    "144 1.5"
    "168 1.75"
    "192 2"
)
failed=()
for row in "${table[@]}"; do
    read -r dpi scale <<< "$row"
    echo "== at $dpi DPI: the Linux editor on a display that scales by $scale: $(xvfb-run -a -s "-screen 0 1920x1600x24" "$shot" "$work/linux-editor-$dpi.png" --scale="$scale")"
    set_dpi "$dpi"
    OSSICK_WINDOWS_DPI="$dpi" OSSICK_LINUX_EDITOR_PNG="$work/linux-editor-$dpi.png" \
        "${wine_run[@]}" "$@" --gtest_filter='*Dpi*' || failed+=("$dpi")
done
if (( ${#failed[@]} > 0 )); then
    echo "FAIL: the editor at ${failed[*]} DPI" >&2
    exit 1
fi
