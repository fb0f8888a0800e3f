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

# fetch_debian_source WORK SUITE PACKAGE=VERSION: downloads the package's source files into WORK
# (checked by apt against the signed archive index) and unpacks them, with Debian's patches, into
# WORK/unpacked.
fetch_debian_source() {
    local work="$1" suite="$2" package="$3" uri
    uri="$(debian_uri | head -n 1)"
    if [[ -z "$uri" ]]; then
        echo "error: found no Debian archive entry in /etc/apt/sources.list*; cannot fetch ${package%%=*}" >&2
        return 1
    fi
    mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/parts"
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri $suite main" > "$work/sources.list"
    local apt_opts=(
        -o "Dir::Etc::SourceList=$work/sources.list"
        -o "Dir::Etc::SourceParts=$work/parts"
        -o "Dir::State::Lists=$work/lists"
        -o "Dir::Cache=$work/cache"
        -o "APT::Sandbox::User=root"
    )
    apt-get "${apt_opts[@]}" update -qq
    (cd "$work" && apt-get "${apt_opts[@]}" source --download-only "$package" -qq)
    rm -rf "$work/unpacked"
    # apt-get has already checked the files against the signed archive index.
    dpkg-source --no-check -x "$work"/*.dsc "$work/unpacked" > /dev/null
}
