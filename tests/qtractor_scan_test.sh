#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Debian's qtractor finds the CLAP plug-in as it scans a user's plug-ins: its scanner, run headless,
# reports the pedal's name, its stereo ports, no MIDI, its eight parameters and its editor.
# Usage: qtractor_scan_test.sh CLAP_PLUGIN
set -u
clap="${1:?usage: qtractor_scan_test.sh CLAP_PLUGIN}"
scanner="${QTRACTOR_PLUGIN_SCAN:-/usr/lib/$(gcc -print-multiarch)/qtractor/qtractor_plugin_scan}"
[[ -x "$scanner" ]] || { echo "FAIL: no qtractor plug-in scanner at $scanner (Debian's qtractor, which the test command installs)"; exit 1; }

# One request a line on its input, one answer a line: TYPE|name|audio in:out|MIDI in:out|parameters in:out|flags|file|index|id.
answer="$(printf 'CLAP:%s\n' "$clap" | QT_QPA_PLATFORM=offscreen timeout 60 "$scanner" 2> /dev/null | grep '^CLAP|' | head -n 1)"
IFS='|' read -r type name audio midi controls flags file index _ <<< "$answer"
status=0
check() { # what, got, wanted
    if [[ "$2" != "$3" ]]; then
        echo "FAIL: the scanner reports $1 as '$2', not '$3' (its answer: '$answer')"
        status=1
    fi
}
check "the type" "$type" CLAP
check "the name" "$name" "Ossick Veltrane"
check "the audio channels in:out" "$audio" 2:2
check "the MIDI ports in:out" "$midi" 0:0
check "the parameters in:out" "$controls" 8:0
check "the file" "$file" "$clap"
check "the plug-in's index" "$index" 0
[[ ",$flags," == *,GUI,* ]] || { echo "FAIL: the scanner sees no editor (flags '$flags')"; status=1; }
((status)) || echo "ok: qtractor's scanner lists $name, $audio audio, $controls parameters, flags $flags"
exit $status
