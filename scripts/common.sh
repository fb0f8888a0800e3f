# Shared by the set-up commands: dependencies, JUCE and configured build trees.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${OSSICK_BUILD_DIR:-$repo/build}"
jobs="${OSSICK_JOBS:-2}"

step() { echo "==> $*"; }

# Debian packages and the JUCE source, once per command.
prepare_sources() {
    step "Debian packages"
    bash "$repo/scripts/install-deps.sh"
    step "JUCE 8 source"
    bash "$repo/scripts/fetch-juce.sh"
    export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
    # Paths relative to the checkout, so another clone of the same sources hits the same cache,
    # also for the sanitizer builds, whose debug information would otherwise tie objects to a folder.
    export CCACHE_BASEDIR="$repo"
    export CCACHE_NOHASHDIR=1
    ccache --max-size=8G > /dev/null
}

# configure DIR [cmake options...]
configure() {
    local dir="$1"
    shift
    if [[ ! -f "$dir/CMakeCache.txt" ]]; then
        step "configuring $dir (the first time builds JUCE's juceaide: several minutes)"
    else
        step "configuring $dir"
    fi
    mkdir -p "$dir"
    cmake -S "$repo" -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" > "$dir/configure.log" 2>&1 || {
        cat "$dir/configure.log" >&2
        echo "configure failed" >&2
        exit 1
    }
}

prepare_build() {
    prepare_sources
    configure "$build_dir" "$@"
}
