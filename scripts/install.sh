#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Builds Ossick Veltrane as VST3, LV2 and a standalone application, installs them where Linux
# hosts look (~/.vst3, ~/.lv2, ~/.local/bin), then renders the demo and draws its pictures.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

step "Debian packages for the demo (fluidsynth, a General MIDI sound font, matplotlib)"
bash "$repo/scripts/install-deps.sh" fluidsynth fluid-soundfont-gm python3-numpy python3-matplotlib
prepare_build
step "building the plug-in in all formats, and the renderer"
cmake --build "$build_dir" --target OssickVeltrane_VST3 OssickVeltrane_CLAP OssickVeltrane_LV2 OssickVeltrane_Presets OssickVeltrane_Standalone ossick-render ossick-orbit -j "$jobs"

step "installing"
bash "$repo/scripts/install-files.sh" "$build_dir"

step "rendering the demo"
/usr/bin/python3 "$repo/tools/demo/demo.py" "$build_dir" "$repo/demo"

# Run through sudo in the user's own checkout, what this run wrote there goes back to the user, so
# that the next run without sudo can use it.
install_destinations
if [[ -n "$owner" && "$(stat -c %U "$repo")" == "$owner" ]]; then
    for made in "$build_dir" "$repo/third_party/juce" "$repo/demo"; do
        [[ ! -e "$made" || "$made" != "$repo"/* ]] || give_to_owner "$made"
    done
fi
