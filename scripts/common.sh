# Shared by the set-up commands: dependencies, JUCE and a configured build tree.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${OSSICK_BUILD_DIR:-$repo/build}"
jobs="${OSSICK_JOBS:-2}"

step() { echo "==> $*"; }

prepare_build() {
    step "Debian packages"
    bash "$repo/scripts/install-deps.sh"
    step "JUCE 8 source"
    bash "$repo/scripts/fetch-juce.sh"
    export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
    # Paths relative to the checkout, so another clone of the same sources hits the same cache.
    export CCACHE_BASEDIR="$repo"
    ccache --max-size=5G > /dev/null
    if [[ ! -f "$build_dir/CMakeCache.txt" ]]; then
        step "configuring $build_dir (the first time builds JUCE's juceaide: several minutes)"
    else
        step "configuring $build_dir"
    fi
    cmake -S "$repo" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release "$@" > "$build_dir.configure.log" 2>&1 || {
        cat "$build_dir.configure.log" >&2
        echo "configure failed" >&2
        exit 1
    }
}
