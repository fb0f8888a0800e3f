#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Installs a build's VST3 and LV2 bundles, the CLAP plug-in, the standalone pedal and the renderer where Linux hosts
# and shells look; run by scripts/install.sh after the build. Usage: install-files.sh BUILD_DIR
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
build_dir="${1:?usage: install-files.sh BUILD_DIR}"
artefacts="$build_dir/OssickVeltrane_artefacts/Release"
install_destinations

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

make_dir() { # folder: made, and given to the user with any parents this run made under their home
    local missing="$1"
    while [[ ! -d "$(dirname "$missing")" && "$(dirname "$missing")" == "$home_dir"/* ]]; do
        missing="$(dirname "$missing")"
    done
    mkdir -p "$1"
    [[ "$missing" != "$home_dir"/* ]] || give_to_owner "$missing"
}

make_dir "$vst3_dir"
install_bundle "$artefacts/VST3/Ossick Veltrane.vst3" "$vst3_dir"
give_to_owner "$vst3_dir/Ossick Veltrane.vst3"
make_dir "$lv2_dir"
install_bundle "$artefacts/LV2/Ossick Veltrane.lv2" "$lv2_dir"
give_to_owner "$lv2_dir/Ossick Veltrane.lv2"
make_dir "$clap_dir"
install -m 755 "$artefacts/CLAP/Ossick Veltrane.clap" "$clap_dir/Ossick Veltrane.clap"
give_to_owner "$clap_dir/Ossick Veltrane.clap"
echo "Installed: $clap_dir/Ossick Veltrane.clap"
make_dir "$vst3_presets_dir"
for preset in "$build_dir"/presets/vst3/*.vstpreset; do
    install -m 644 "$preset" "$vst3_presets_dir/"
    give_to_owner "$vst3_presets_dir/$(basename "$preset")"
done
echo "Installed: $vst3_presets_dir ($(factory_preset_names | wc -l) factory presets)"
make_dir "$bin"
install -m 755 "$artefacts/Standalone/Ossick Veltrane" "$bin/ossick-veltrane"
echo "Installed: $bin/ossick-veltrane (the standalone pedal)"
install -m 755 "$build_dir/ossick-render" "$bin/ossick-render"
echo "Installed: $bin/ossick-render (offline renderer)"
give_to_owner "$bin/ossick-veltrane" "$bin/ossick-render"
add_to_path="echo 'export PATH=\"$bin:\$PATH\"' >> ~/.profile  (then log in again)"
if [[ -n "$owner" ]]; then
    # sudo's PATH is not the user's: say how, without guessing.
    echo "Installed for $owner (run through sudo), owned by $owner."
    echo "If $bin is not on $owner's PATH, add it with:  $add_to_path"
else
    case ":$PATH:" in
        *":$bin:"*) echo "$bin is on your PATH." ;;
        *) echo "Note: $bin is not on your PATH; add it with:  $add_to_path" ;;
    esac
fi

