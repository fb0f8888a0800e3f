#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Fetches JUCE 8.0.6 as Debian's source package into third_party/juce, through a
# private apt configuration so the machine's own apt setup stays untouched.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dest="${JUCE_SOURCE_DIR:-$here/third_party/juce}"
version="8.0.6+ds-2"
suite="trixie"

# Our own fixes to JUCE, applied on top of Debian's; the marker changes with them.
patches=("$here"/patches/juce/*.patch)
marker="$version $(cat "${patches[@]}" 2> /dev/null | sha256sum | cut -c1-16)"

if [[ -f "$dest/CMakeLists.txt" && -f "$dest/.ossick-version" && "$(cat "$dest/.ossick-version")" == "$marker" ]]; then
    echo "[juce] JUCE $version already in $dest"
    exit 0
fi

source "$here/scripts/debian-source.sh"

refuse_foreign_folder "$dest" juce JUCE_SOURCE_DIR

work="$(mktemp -d)"
staging=""
trap 'rm -rf "$work" ${staging:+"$staging"}' EXIT

echo "[juce] juce $version from $suite, unpacked with Debian's patches"
fetch_debian_source "$work" "$suite" "juce=$version"

for p in "${patches[@]}"; do
    [[ -f "$p" ]] || continue
    echo "[juce] applying $(basename "$p")"
    patch -d "$work/unpacked" -p1 --quiet --forward < "$p"
done

mkdir -p "$(dirname "$dest")"
# Staged beside the destination in a folder of its own, then swapped in.
staging="$(mktemp -d "$(dirname "$dest")/.juce-staging.XXXXXX")"
mv "$work/unpacked" "$staging/juce"
echo "$marker" > "$staging/juce/.ossick-version"
[[ ! -f "$dest/.ossick-version" ]] || rm -rf "$dest"
mv "$staging/juce" "$dest"
rmdir "$staging"
echo "[juce] JUCE $version ready in $dest"
