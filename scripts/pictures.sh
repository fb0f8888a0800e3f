#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Screenshots of the editor in a real window under Xvfb: every lever position and the lamp lit and
# unlit at the smallest, the default and the largest size, knobs turned, and windows of other
# proportions. Writes build/pictures/ and the README's pictures in docs/.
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
# Windows of other proportions, as a host may give the view without asking.
shot "$out/editor-760x711.png" 760x711
shot "$out/editor-640x900.png" 640x900
cp "$out/editor-640.png" "$repo/docs/editor-640.png"
cp "$out/editor-760x711.png" "$repo/docs/editor-760x711.png"
cp "$out/editor-640x900.png" "$repo/docs/editor-640x900.png"
echo "Pictures in $out; the README's pictures are docs/editor-640.png, editor-760x711.png and editor-640x900.png"
