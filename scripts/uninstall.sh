#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Removes what scripts/install.sh installed: the VST3 and LV2 bundles, the CLAP plug-in, the factory presets' files
# (no other file in their folder), the two programs, and, with --settings, the standalone's saved
# settings. Honours the same VST3_PATH, LV2_INSTALL_PATH, CLAP_PATH and
# OSSICK_BIN_DIR, and the user who ran the installer through sudo.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

remove_settings=0
for arg in "$@"; do
    case "$arg" in
        --settings) remove_settings=1 ;;
        *)
            echo "usage: scripts/uninstall.sh [--settings]" >&2
            exit 2
            ;;
    esac
done

install_destinations
((remove_settings == 0)) || [[ -z "$owner" ]] || refuse_links_under_home "$(dirname "$settings_file")"
targets=("$vst3_dir/Ossick Veltrane.vst3" "$lv2_dir/Ossick Veltrane.lv2" "$clap_dir/Ossick Veltrane.clap" "$bin/ossick-veltrane" "$bin/ossick-render")
while IFS= read -r name; do
    targets+=("$vst3_presets_dir/$name.vstpreset")
done < <(factory_preset_names)
((remove_settings == 0)) || targets+=("$settings_file")
for target in "${targets[@]}"; do
    if [[ -e "$target" || -L "$target" ]]; then
        rm -rf -- "$target"
        echo "Removed: $target"
    fi
done
# The presets' folders go only if nothing else is in them.
rmdir -- "$vst3_presets_dir" "$(dirname "$vst3_presets_dir")" 2> /dev/null || true
((remove_settings == 1)) || [[ ! -e "$settings_file" ]] || echo "Kept the standalone's settings: $settings_file (--settings removes them)"
