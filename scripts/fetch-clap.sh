#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Fetches the CLAP API headers (MIT) that Debian 12's lsp-plugins source package carries, through the
# same private apt configuration as JUCE's source, into third_party/clap: the headers and their
# licence only, none of that package's code.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dest="${CLAP_SOURCE_DIR:-$here/third_party/clap}"
package="lsp-plugins=1.2.5-1"
suite="bookworm"
# The headers are upstream's, in the upstream tarball (Debian's packaging part of this version is no
# longer in the archive): that file alone, pinned to the checksum the build was made with.
tarball="lsp-plugins_1.2.5.orig.tar.gz"
sha256="618aedf856e963b884ba2d1ac3809ef78056d521c3934387f20152ce45b67e4c"
inside="lsp-plugins/modules/lsp-3rd-party/include/clap"
marker="$package $sha256"

if [[ -f "$dest/include/clap/clap.h" && -f "$dest/.ossick-version" && "$(cat "$dest/.ossick-version")" == "$marker" ]]; then
    echo "[clap] CLAP headers already in $dest"
    exit 0
fi

source "$here/scripts/debian-source.sh"

refuse_foreign_folder "$dest" clap CLAP_SOURCE_DIR

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

echo "[clap] the CLAP headers from $package ($suite)"
fetch_debian_upstream_tarball "$work" "$suite" "$package" "$tarball" "$sha256"
tar -xzf "$work/$tarball" -C "$work" "$inside"
grep -q "CLAP_VERSION_MAJOR 1" "$work/$inside/version.h" || {
    echo "[clap] error: $tarball holds no CLAP 1.x headers at $inside" >&2
    exit 1
}

mkdir -p "$work/staged/include"
mv "$work/$inside" "$work/staged/include/clap"
echo "$marker" > "$work/staged/.ossick-version"
rm -rf "$dest"
mkdir -p "$(dirname "$dest")"
mv "$work/staged" "$dest"
echo "[clap] CLAP $(sed -n 's/^#define CLAP_VERSION_\(MAJOR\|MINOR\|REVISION\) \([0-9]*\).*/\2/p' "$dest/include/clap/version.h" | paste -sd.) headers ready in $dest"
