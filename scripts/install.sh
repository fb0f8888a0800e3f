#!/usr/bin/env bash
# Builds Ossick Veltrane as VST3, LV2 and a standalone application, installs them where Linux
# hosts look (~/.vst3, ~/.lv2, ~/.local/bin), then renders the demo and draws its pictures.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

step "Debian packages for the demo (fluidsynth, a General MIDI sound font, matplotlib)"
bash "$repo/scripts/install-deps.sh" fluidsynth fluid-soundfont-gm python3-numpy python3-matplotlib
prepare_build
step "building the plug-in in all formats, and the renderer"
cmake --build "$build_dir" --target OssickVeltrane_VST3 OssickVeltrane_LV2 OssickVeltrane_Standalone ossick-render ossick-orbit -j "$jobs"

artefacts="$build_dir/OssickVeltrane_artefacts/Release"
install_bundle() { # source, destination folder
    local name
    name="$(basename "$1")"
    mkdir -p "$2"
    rm -rf "$2/$name.tmp"
    cp -R "$1" "$2/$name.tmp"
    rm -rf "${2:?}/$name"
    mv "$2/$name.tmp" "$2/$name"
    echo "Installed: $2/$name"
}

step "installing"
install_bundle "$artefacts/VST3/Ossick Veltrane.vst3" "${VST3_PATH:-$HOME/.vst3}"
install_bundle "$artefacts/LV2/Ossick Veltrane.lv2" "${LV2_INSTALL_PATH:-$HOME/.lv2}"
bin="${OSSICK_BIN_DIR:-$HOME/.local/bin}"
mkdir -p "$bin"
install -m 755 "$artefacts/Standalone/Ossick Veltrane" "$bin/ossick-veltrane"
echo "Installed: $bin/ossick-veltrane (the standalone pedal)"
install -m 755 "$build_dir/ossick-render" "$bin/ossick-render"
echo "Installed: $bin/ossick-render (offline renderer)"

step "rendering the demo"
/usr/bin/python3 "$repo/tools/demo/demo.py" "$build_dir" "$repo/demo"
