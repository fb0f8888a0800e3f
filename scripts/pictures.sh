#!/usr/bin/env bash
# Screenshots of the editor in a real window under Xvfb: every lever position and the lamp lit and
# unlit at the smallest, the default and the largest size, and knobs turned. Writes build/pictures/
# and docs/editor-640.png.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

prepare_build
step "building the window screenshot tool"
cmake --build "$build_dir" --target ossick-windowshot -j "$jobs"

out="$build_dir/pictures"
mkdir -p "$out" "$repo/docs"
shot() { xvfb-run -a -s "-screen 0 1920x1600x24" "$build_dir/ossick-windowshot" "$@"; }

for width in 429 640 1280; do
    shot "$out/editor-$width.png" "$width"
    shot "$out/editor-$width-orbital.png" "$width" mode=1
    shot "$out/editor-$width-principia.png" "$width" mode=2
    shot "$out/editor-$width-off.png" "$width" active=0
done
shot "$out/editor-640-turned.png" 640 mass=0 gravity=0.25 orbit=0.75 distance=1 mix=0.9 mode=2
cp "$out/editor-640.png" "$repo/docs/editor-640.png"
echo "Pictures in $out; the README's picture is docs/editor-640.png"
