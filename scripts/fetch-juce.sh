#!/usr/bin/env bash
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

# The archive URI comes from the machine's own Debian entry, never from this repo.
debian_uri() {
    local f
    for f in /etc/apt/sources.list.d/*.sources; do
        [[ -f "$f" ]] || continue
        awk '
            BEGIN { RS=""; FS="\n" }
            {
                uri=""; suites=""
                for (i = 1; i <= NF; i++) {
                    if ($i ~ /^URIs:/)   { sub(/^URIs:[ \t]*/, "", $i); uri = $i }
                    if ($i ~ /^Suites:/) { sub(/^Suites:[ \t]*/, "", $i); suites = $i }
                }
                if (uri != "" && suites ~ /(^| )(bookworm|trixie|stable)( |$)/) { split(uri, u, " "); print u[1]; exit }
            }' "$f"
    done
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [[ -f "$f" ]] || continue
        awk '$1 == "deb" && $0 ~ / (bookworm|trixie|stable) / && $0 !~ /security/ {
                 for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { print $i; exit }
             }' "$f"
    done
}

# Only a folder this script made is ever replaced: never a JUCE checkout or anything else of the user's.
if [[ -e "$dest" || -L "$dest" ]] && [[ ! -f "$dest/.ossick-version" || -L "$dest" ]]; then
    echo "[juce] error: $dest exists and this script did not make it (it has no .ossick-version);" >&2
    echo "[juce] move it away, or set JUCE_SOURCE_DIR to a folder that does not exist yet" >&2
    exit 1
fi

uri="$(debian_uri | head -n 1)"
if [[ -z "$uri" ]]; then
    echo "[juce] error: found no Debian archive entry in /etc/apt/sources.list*; cannot fetch JUCE" >&2
    exit 1
fi

work="$(mktemp -d)"
staging=""
trap 'rm -rf "$work" ${staging:+"$staging"}' EXIT
mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/parts"
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri $suite main" > "$work/sources.list"

apt_opts=(
    -o "Dir::Etc::SourceList=$work/sources.list"
    -o "Dir::Etc::SourceParts=$work/parts"
    -o "Dir::State::Lists=$work/lists"
    -o "Dir::Cache=$work/cache"
    -o "APT::Sandbox::User=root"
)

echo "[juce] reading the $suite source index"
apt-get "${apt_opts[@]}" update -qq
echo "[juce] fetching juce $version"
(cd "$work" && apt-get "${apt_opts[@]}" source --download-only "juce=$version" -qq)

echo "[juce] unpacking with Debian's patches"
rm -rf "$work/unpacked"
# apt-get has already checked the files against the signed archive index.
dpkg-source --no-check -x "$work"/juce_"${version#*:}".dsc "$work/unpacked" > /dev/null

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
