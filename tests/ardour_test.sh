#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The pedal inside Ardour 7, headless, as a user's session has it: for the VST3 and the LV2, a
# stereo track with a test signal and the pedal, knobs set, an export at Mix 0, a Mix automation
# lane played during an export, the session saved; then a new Ardour process loads the session,
# reads the knobs back through Ardour's own controls, exports again and loads a factory preset
# from Ardour's list (for the VST3, a .vstpreset file). Everything Ardour writes stays in a
# private folder.
# Usage: ardour_test.sh VST3_BUNDLE LV2_BUNDLE VST3_PRESETS_DIR
set -u
vst3_bundle="$1"
lv2_bundle="$2"
vst3_presets="$3"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ardour_lib=/usr/lib/ardour7

if [[ ! -x "$ardour_lib/luasession" || ! -x "$ardour_lib/ardour-vst3-scanner" ]]; then
    echo "FAIL: Ardour 7 is not installed (Debian's ardour package; scripts/test.sh installs it)"
    exit 1
fi
command -v python3 > /dev/null || { echo "FAIL: python3 is missing"; exit 1; }

work="$(mktemp -d)"
# OSSICK_KEEP=1 keeps the folder (sessions, logs, exports) for a look.
trap '[[ -n "${OSSICK_KEEP:-}" ]] || rm -rf "$work"' EXIT
mkdir -p "$work/home/.config/ardour7" "$work/data/scripts" "$work/data/export" "$work/vst3" "$work/lv2"
# Times kept: Ardour trusts its scanner's cache only when it is newer than the module, to the second.
cp -Rp "$vst3_bundle" "$work/vst3/"
cp -Rp "$lv2_bundle" "$work/lv2/"
# Where Ardour looks for a user's VST3 presets: ~/.vst3/presets/VENDOR/PLUG-IN.
mkdir -p "$work/home/.vst3/presets/Brelloc Audio"
cp -R "$vst3_presets" "$work/home/.vst3/presets/Brelloc Audio/Ossick Veltrane"
cp "$here/ardour/test_signal.lua" "$work/data/scripts/ossick_test_signal.lua"
cp "$here/ardour/float.preset" "$work/data/export/ossick-float.preset"
# Ardour hides its Dummy backend unless asked to show it.
cat > "$work/home/.config/ardour7/config" << 'XML'
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
  </Config>
</Ardour>
XML

export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache" XDG_DATA_HOME="$work/home/.local/share"
export VST3_PATH="$work/vst3" LV2_PATH="$work/lv2"
# Ardour 7.3's AVX-512 mixing routines corrupt its heap on processors that have them: none at all.
export ARDOUR_FPU_FLAGS=0
OSSICK_PRESETS="$(bash -c 'source "$1/../scripts/common.sh" && factory_preset_names' _ "$here")"
export OSSICK_PRESETS
# What the ardour7-lua wrapper sets, with our private data folder (the test signal, the export
# preset) ahead of Ardour's own.
export LD_LIBRARY_PATH="$ardour_lib" ARDOUR_DATA_PATH="$work/data:/usr/share/ardour7" ARDOUR_CONFIG_PATH=/etc/ardour7
export ARDOUR_DLL_PATH="$ardour_lib" VAMP_PATH="$ardour_lib/vamp"

status=0
start=$SECONDS
# Ardour finds VST3 plug-ins through its scanner's cache, as after a rescan in its window.
if ! "$ardour_lib/ardour-vst3-scanner" -q "$work/vst3/$(basename "$vst3_bundle")"; then
    echo "FAIL: Ardour's VST3 scanner refused the bundle"
    exit 1
fi

for format in VST3 LV2; do
    session="$work/session-$format"
    out="$work/export-$format"
    mkdir -p "$out"
    for step in create reload; do
        log="$work/$format-$step.log"
        # A watchdog: a DAW that hangs (as Ardour 7.3 once did loading a VST3 preset) fails the test.
        OSSICK_STEP=$step OSSICK_FORMAT=$format OSSICK_SESSION_DIR="$session" OSSICK_OUT_DIR="$out" \
            timeout -k 10 180 "$ardour_lib/luasession" "$here/ardour/session.lua" > "$log" 2>&1
        code=$?
        if ((code != 0)) || grep -q "^Error" "$log"; then
            echo "FAIL: $format $step$( ((code == 124 || code == 137)) && echo ': Ardour hung and the watchdog stopped it after 180 s')"
            grep -v -e '^MIDI Clock' -e '^MTC' -e 'encoder is not available' "$log" | tail -20
            status=1
            continue 2
        fi
    done
    printf '%s\n' "$OSSICK_PRESETS" > "$work/presets.txt"
    python3 "$here/ardour/check.py" "$format" "$out" "$work/$format-reload.log" "$work/presets.txt" || status=1
done
echo "Ardour test: $((SECONDS - start)) s"
exit "$status"
