#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The release's complete source: the committed tree and the Debian source packages the build took
# JUCE (and the Windows build's libraries) from, as downloaded, so that scripts/install.sh in the
# unpacked archive builds without fetching them. The same commit gives the same bytes.
# Usage: source-archive.sh OUT.tar.xz
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

[[ $# -eq 1 ]] || { echo "usage: source-archive.sh OUT.tar.xz" >&2; exit 2; }
out="$(realpath -m "$1")"
prefix="ossick-veltrane-$(project_version)"
kept="$repo/third_party/debian-sources"
if ! ls "$kept"/juce_*.dsc > /dev/null 2>&1; then
    echo "source-archive: no JUCE source package in $kept: run scripts/fetch-juce.sh first" >&2
    exit 1
fi

umask 022
stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
git -C "$repo" archive --format=tar --prefix="$prefix/" HEAD | tar -x -C "$stage"
mkdir -p "$stage/$prefix/third_party/debian-sources"
cp "$kept"/* "$stage/$prefix/third_party/debian-sources/"

epoch="${SOURCE_DATE_EPOCH:-$(git -C "$repo" log -1 --format=%ct)}"
tar --sort=name --mtime="@$epoch" --owner=0 --group=0 --numeric-owner --format=gnu \
    -C "$stage" -cf - "$prefix" | xz -9 -T1 > "$out.partial"
mv "$out.partial" "$out"
echo "[source] $out: $(git -C "$repo" rev-parse --short HEAD) and $(ls "$kept" | grep -c '\.dsc$') Debian source package(s)"
