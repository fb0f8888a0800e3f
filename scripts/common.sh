# SPDX-License-Identifier: AGPL-3.0-or-later
# Shared by the set-up commands: dependencies, JUCE and configured build trees.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${OSSICK_BUILD_DIR:-$repo/build}"
jobs="${OSSICK_JOBS:-2}"

step() { echo "==> $*"; }

# Where the plug-ins go: the user's own folders, or VST3_PATH, LV2_INSTALL_PATH, OSSICK_BIN_DIR.
# Run through sudo, that is still the user's folders (owner is then that user), not root's.
install_destinations() {
    owner=""
    home_dir="$HOME"
    if [[ $(id -u) -eq 0 && -n "${SUDO_USER:-}" && "$SUDO_USER" != root ]]; then
        owner="$SUDO_USER"
        home_dir="$(getent passwd "$SUDO_USER" | cut -d: -f6)"
        [[ -d "$home_dir" ]] || { echo "no home folder for $SUDO_USER" >&2; exit 1; }
    fi
    vst3_dir="${VST3_PATH:-$home_dir/.vst3}"
    lv2_dir="${LV2_INSTALL_PATH:-$home_dir/.lv2}"
    clap_dir="${CLAP_PATH:-$home_dir/.clap}"
    bin="${OSSICK_BIN_DIR:-$home_dir/.local/bin}"
    settings_file="$home_dir/.config/Ossick Veltrane.settings"
    vst3_presets_dir="$vst3_dir/presets/Brelloc Audio/Ossick Veltrane"
    [[ -z "$owner" ]] || refuse_links_under_home "$vst3_dir" "$lv2_dir" "$clap_dir" "$bin"
}

# Run as root for another user, a link in that user's folders could send root's writes, and the
# files it hands to the user, anywhere: each folder below the home is taken only as a real folder.
refuse_links_under_home() { # folders
    local dir part
    for dir in "$@"; do
        part="$dir"
        while [[ "$part" == "$home_dir"/* ]]; do
            if [[ -L "$part" ]]; then
                echo "refusing to work in $dir for $owner: $part is a symbolic link (to $(readlink "$part"))," >&2
                echo "which root would follow; run this as $owner without sudo, or name the real folder" >&2
                exit 1
            fi
            part="$(dirname "$part")"
        done
    done
}

give_to_owner() { # paths
    [[ -z "$owner" ]] || chown -R "$owner:" "$@"
}

# Debian packages and the JUCE source, once per command.
prepare_sources() {
    step "Debian packages"
    bash "$repo/scripts/install-deps.sh"
    step "JUCE 8 source"
    bash "$repo/scripts/fetch-juce.sh"
    step "CLAP headers"
    bash "$repo/scripts/fetch-clap.sh"
    export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
    # Paths relative to the checkout, so another clone of the same sources hits the same cache,
    # also for the sanitizer builds, whose debug information would otherwise tie objects to a folder.
    export CCACHE_BASEDIR="$repo"
    export CCACHE_NOHASHDIR=1
    ccache --max-size=8G > /dev/null
}

# configure DIR [cmake options...]: the project in the repository's root; OSSICK_SOURCE_DIR names another.
configure() {
    local dir="$1"
    shift
    if [[ ! -f "$dir/CMakeCache.txt" ]]; then
        step "configuring $dir (the first time builds JUCE's juceaide: several minutes)"
    else
        step "configuring $dir"
    fi
    mkdir -p "$dir"
    # OSSICK_CMAKE_OPTIONS: more options for every build the scripts configure (the release's).
    # shellcheck disable=SC2086
    cmake -S "${OSSICK_SOURCE_DIR:-$repo}" -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" ${OSSICK_CMAKE_OPTIONS:-} > "$dir/configure.log" 2>&1 || {
        cat "$dir/configure.log" >&2
        echo "configure failed" >&2
        exit 1
    }
}

# build DIR TARGET...: builds quietly into DIR/build.log, shown only when the build fails.
build_quietly() {
    local dir="$1"
    shift
    cmake --build "$dir" --target "$@" -j "$jobs" > "$dir/build.log" 2>&1 || {
        grep -E -B2 -A8 "error|Error [0-9]" "$dir/build.log" | tail -n 80 >&2
        echo "the build failed: the whole log is $dir/build.log" >&2
        exit 1
    }
}

prepare_build() {
    prepare_sources
    configure "$build_dir" "$@"
}

# The factory presets' names, from the one table the build makes them from.
factory_preset_names() {
    sed -n 's/^    { "\([^"]*\)", ".*/\1/p' "$repo/core/FactoryPresets.h"
}

# The product's version: the one place it is set is the top project() in CMakeLists.txt.
project_version() {
    sed -n 's/^project(OssickVeltrane VERSION \([0-9][0-9.]*\) .*/\1/p' "$repo/CMakeLists.txt"
}
