#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Shoots the Linux editor's window, then runs the Windows view test, which compares its own
# editor's window with that picture. Usage: view_test.sh LINUX_BUILD EMULATOR... TEST.exe [ARGS...]
set -euo pipefail
linux_build="$1"
shift
shot="$linux_build/ossick-windowshot"
if [[ ! -x "$shot" ]]; then
    echo "FAIL: no $shot: build the Linux side first (scripts/test.sh does) and configure OSSICK_LINUX_BUILD" >&2
    exit 1
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
xvfb-run -a -s "-screen 0 1920x1600x24" "$shot" "$work/linux-editor.png" > /dev/null
export OSSICK_LINUX_EDITOR_PNG="$work/linux-editor.png"
export OSSICK_PICTURE_DIR="${OSSICK_PICTURE_DIR:-$work}"
"$@"
