#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Measures the editor at rest in a real window on a private Xvfb display: the editor's processor
# time and the X server's, and the time of one repaint, keeping its pictures and drawing afresh.
# Arguments: seconds a round (default 5).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

prepare_build
step "building the editor benchmark"
cmake --build "$build_dir" --target editor_bench -j "$jobs"

# A display of our own, so that the X server's own time can be read from its process.
display=:$((90 + RANDOM % 400))
Xvfb "$display" -screen 0 1920x1600x24 -nolisten tcp > /dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2> /dev/null || true' EXIT
for _ in $(seq 50); do
    [[ -e "/tmp/.X11-unix/X${display#:}" ]] && break
    sleep 0.1
done
kill -0 "$xvfb_pid" 2> /dev/null || { echo "Xvfb did not start on $display" >&2; exit 1; }

step "running the editor benchmark on $display"
DISPLAY="$display" "$build_dir/editor_bench" "${1:-5}" "$xvfb_pid"
