#!/usr/bin/env bash
# Builds the VST3 plug-in, installs it where Linux hosts look for VST3 plug-ins, and says where.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

prepare_build
step "building the VST3 plug-in"
cmake --build "$build_dir" --target OssickVeltrane_VST3 -j "$jobs"

bundle="$build_dir/OssickVeltrane_artefacts/Release/VST3/Ossick Veltrane.vst3"
dest_root="${VST3_PATH:-$HOME/.vst3}"
dest="$dest_root/Ossick Veltrane.vst3"

step "installing"
mkdir -p "$dest_root"
rm -rf "$dest.tmp"
cp -R "$bundle" "$dest.tmp"
rm -rf "$dest"
mv "$dest.tmp" "$dest"
echo "Installed: $dest"
