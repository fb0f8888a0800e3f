#!/usr/bin/env bash
# Screenshots of the editor in a real window under Xvfb: every lever position, the lamp lit
# and unlit, the default and the largest size. Writes build/pictures/ and docs/editor-640.png.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

prepare_build
step "building the window screenshot tool"
cmake --build "$build_dir" --target ossick-windowshot -j "$jobs"

out="$build_dir/pictures"
mkdir -p "$out" "$repo/docs"
shot() { xvfb-run -a -s "-screen 0 1920x1600x24" "$build_dir/ossick-windowshot" "$@"; }

shot "$out/editor-640.png" 640
shot "$out/editor-640-orbital.png" 640 mode=1
shot "$out/editor-640-principia.png" 640 mode=2
shot "$out/editor-640-off.png" 640 active=0
shot "$out/editor-640-turned.png" 640 mass=0 gravity=0.25 orbit=0.75 distance=1 mix=0.9 mode=2
shot "$out/editor-1280.png" 1280
cp "$out/editor-640.png" "$repo/docs/editor-640.png"
echo "Pictures in $out; the README's picture is docs/editor-640.png"
