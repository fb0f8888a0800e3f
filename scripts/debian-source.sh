# SPDX-License-Identifier: AGPL-3.0-or-later
# Fetches Debian source packages through a private apt configuration, so the machine's own apt
# set-up stays untouched. Sourced by the scripts that need a source package.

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

# private_apt WORK SUITE: an apt configuration of its own in WORK, for the suite's source index
# (downloaded and checked against the archive's signature); sets apt_opts for apt-get.
private_apt() {
    local work="$1" suite="$2" uri
    uri="$(debian_uri | head -n 1)"
    if [[ -z "$uri" ]]; then
        echo "error: found no Debian archive entry in /etc/apt/sources.list*; cannot fetch a source package" >&2
        return 1
    fi
    mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/parts"
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri $suite main" > "$work/sources.list"
    apt_opts=(
        -o "Dir::Etc::SourceList=$work/sources.list"
        -o "Dir::Etc::SourceParts=$work/parts"
        -o "Dir::State::Lists=$work/lists"
        -o "Dir::Cache=$work/cache"
        -o "APT::Sandbox::User=root"
    )
    apt-get "${apt_opts[@]}" update -qq
}

# fetch_debian_upstream_tarball WORK SUITE PACKAGE=VERSION FILE SHA256: the source package's upstream
# tarball FILE alone (apt checks it against the signed index) into WORK, from the kept copy if there
# is one, otherwise downloaded and kept; either way checked against SHA256.
fetch_debian_upstream_tarball() {
    local work="$1" suite="$2" package="$3" file="$4" sha256="$5"
    mkdir -p "$work"
    if [[ -f "$debian_sources_dir/$file" ]]; then
        echo "[sources] ${package%%=*} from $debian_sources_dir/$file"
        cp "$debian_sources_dir/$file" "$work/"
    else
        private_apt "$work" "$suite" || return 1
        (cd "$work" && apt-get "${apt_opts[@]}" source --download-only --tar-only "$package" -qq)
        mkdir -p "$debian_sources_dir"
        cp "$work/$file" "$debian_sources_dir/"
    fi
    echo "$sha256  $work/$file" | sha256sum -c --quiet - || {
        echo "error: $file is not the tarball this project was built with" >&2
        return 1
    }
}

# refuse_foreign_folder DEST TAG SETTING: stops unless DEST is missing or a folder a fetch script
# made (it holds .ossick-version): never a checkout or anything else of the user's is replaced.
refuse_foreign_folder() {
    local dest="$1" tag="$2" setting="$3"
    if [[ -e "$dest" || -L "$dest" ]] && [[ ! -f "$dest/.ossick-version" || -L "$dest" ]]; then
        echo "[$tag] error: $dest exists and this script did not make it (it has no .ossick-version);" >&2
        echo "[$tag] move it away, or set $setting to a folder that does not exist yet" >&2
        exit 1
    fi
}

# Where the source packages a build used are kept: the release's source archive ships them, and a
# build from that archive unpacks them from there instead of downloading.
debian_sources_dir="${OSSICK_DEBIAN_SOURCES:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/third_party/debian-sources}"

# fetch_debian_source WORK SUITE PACKAGE[=VERSION]: the package's source files into WORK, from the
# kept copies if there are any, otherwise downloaded (checked by apt against the signed archive
# index) and kept; unpacked with Debian's patches into WORK/unpacked.
fetch_debian_source() {
    local work="$1" suite="$2" package="$3" name version kept
    name="${package%%=*}"
    version="${package#*=}"
    [[ "$version" != "$package" ]] || version="*"
    # The newest kept copy of that version (a version's files never change in the archive).
    kept="$(ls -1 "$debian_sources_dir"/"${name}_"${version}.dsc 2> /dev/null | sort -V | tail -n 1 || true)"
    if [[ -n "$kept" ]]; then
        echo "[sources] $name from $kept"
        mkdir -p "$work"
        rm -rf "$work/unpacked"
        # dpkg-source checks each part against the sizes and checksums the .dsc lists; the .dsc's
        # own signature was checked by apt when it was downloaded, and it cannot be checked here
        # without Debian's keyring, so that warning is kept out of sight.
        dpkg-source -x "$kept" "$work/unpacked" > "$work/dpkg-source.log" 2>&1 || {
            cat "$work/dpkg-source.log" >&2
            return 1
        }
        return
    fi
    private_apt "$work" "$suite" || return 1
    (cd "$work" && apt-get "${apt_opts[@]}" source --download-only "$package" -qq)
    rm -rf "$work/unpacked"
    # apt-get has already checked the files against the signed archive index.
    dpkg-source --no-check -x "$work"/*.dsc "$work/unpacked" > /dev/null
    mkdir -p "$debian_sources_dir"
    local dsc part
    for dsc in "$work"/*.dsc; do
        cp "$dsc" "$debian_sources_dir/"
        # The parts the .dsc names (the upstream and Debian tarballs), beside it.
        for part in $(sed -n '/^Files:/,/^[^ ]/s/^ [0-9a-f]* [0-9]* //p' "$dsc"); do
            cp "$work/$part" "$debian_sources_dir/"
        done
    done
}
