#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Runs a Windows program under Wine in a private prefix, quietly, on a virtual display when there
# is no display: the emulator of the MinGW build's programs (its tests and JUCE's helper).
# Usage: wine-run.sh PREFIX PROGRAM.exe [ARGS...]
set -euo pipefail
prefix="$1"
shift
wine=""
for candidate in /usr/lib/wine/wine64 "$(command -v wine64 || true)" "$(command -v wine || true)"; do
    if [[ -n "$candidate" && -x "$candidate" ]]; then
        wine="$candidate"
        break
    fi
done
if [[ -z "$wine" ]]; then
    echo "wine-run: Wine is not installed (Debian's wine64 package)" >&2
    exit 127
fi
mkdir -p "$prefix"
export WINEPREFIX="$prefix" WINEDEBUG="${WINEDEBUG:--all}" WINEDLLOVERRIDES="mscoree,mshtml="
if [[ -z "${DISPLAY:-}" ]] && command -v xvfb-run > /dev/null; then
    exec xvfb-run -a -s "-screen 0 1920x1600x24" "$wine" "$@"
fi
exec "$wine" "$@"
