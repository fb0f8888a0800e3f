#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Packages a finished Linux build, compiling nothing, as OUT_DIR/ossick-veltrane_VERSION_ARCH.deb:
# the plug-ins where hosts look for system-wide ones, the two programs, the factory presets, manual
# pages, a desktop entry and the licences. The same build and SOURCE_DATE_EPOCH (by default the
# last commit's time) give the same bytes. Usage: package-deb.sh BUILD_DIR OUT_DIR
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
usage="usage: package-deb.sh BUILD_DIR OUT_DIR"
build="${1:?$usage}"
out_dir="${2:?$usage}"
package=ossick-veltrane
art="$build/OssickVeltrane_artefacts/Release"
vst3_bundle="$art/VST3/Ossick Veltrane.vst3"
lv2_bundle="$art/LV2/Ossick Veltrane.lv2"
clap_plugin="$art/CLAP/Ossick Veltrane.clap"
standalone="$art/Standalone/Ossick Veltrane"
render="$build/ossick-render"

die() {
    echo "package-deb: $*" >&2
    exit 1
}

# dpkg-dev and binutils come with the build's packages.
bash "$repo/scripts/install-deps.sh" > /dev/null

for path in "$vst3_bundle" "$lv2_bundle" "$clap_plugin" "$standalone" "$render"; do
    [[ -e "$path" ]] || die "$path is missing: build the project first (cmake --build $build)"
done
mapfile -t presets < <(factory_preset_names)
# While a build is under way the LV2 bundle's manifest lacks the presets for a moment.
for name in "${presets[@]}"; do
    [[ -f "$build/presets/vst3/$name.vstpreset" ]] || die "the factory preset $build/presets/vst3/$name.vstpreset is missing: build the project first"
    grep -qF "rdfs:label \"$name\"" "$lv2_bundle/manifest.ttl" || die "the LV2 bundle's manifest does not list the preset \"$name\": let the build finish"
done

version="$(project_version)"
[[ -n "$version" ]] || die "no version in the top project() of $repo/CMakeLists.txt"
# A build left from another version would be shipped under the wrong number.
built_version="$("$render" --version | awk '{ print $2; exit }')"
[[ "$built_version" == "$version" ]] || die "$build holds version $built_version, the sources say $version: build again"

if [[ -z "${SOURCE_DATE_EPOCH:-}" ]]; then
    SOURCE_DATE_EPOCH="$(git -C "$repo" log -1 --format=%ct 2> /dev/null)" ||
        die "not a git checkout: set SOURCE_DATE_EPOCH to the release's time (seconds since 1970)"
fi
export SOURCE_DATE_EPOCH

umask 022
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# The package's tree where dpkg-shlibdeps and dpkg-gencontrol expect it, below a debian/ of our own.
src="$work/src"
root="$src/debian/$package"
doc="$root/usr/share/doc/$package"
vst3_presets="$root/usr/share/vst3/presets/Brelloc Audio/Ossick Veltrane"

install -d "$root/usr/bin" "$root/usr/lib/vst3" "$root/usr/lib/lv2" "$root/usr/lib/clap" "$vst3_presets" "$doc" \
    "$root/usr/share/man/man1" "$root/usr/share/applications" "$root/usr/share/icons/hicolor/256x256/apps"
cp -R "$vst3_bundle" "$root/usr/lib/vst3/"
cp -R "$lv2_bundle" "$root/usr/lib/lv2/"
install -m 644 "$clap_plugin" "$root/usr/lib/clap/"
install -m 755 "$standalone" "$root/usr/bin/ossick-veltrane"
install -m 755 "$render" "$root/usr/bin/ossick-render"
for name in "${presets[@]}"; do
    install -m 644 "$build/presets/vst3/$name.vstpreset" "$vst3_presets/"
done
for page in ossick-veltrane ossick-render; do
    gzip -9n < "$repo/packaging/man/$page.1" > "$root/usr/share/man/man1/$page.1.gz"
done
install -m 644 "$repo/packaging/linux/ossick-veltrane.desktop" "$root/usr/share/applications/"
install -m 644 "$repo/packaging/icons/ossick-veltrane.png" "$root/usr/share/icons/hicolor/256x256/apps/"

# The AGPL's text lives once, in LICENSE; the copyright file ends with it as DEP-5 continuation lines.
{
    cat "$repo/packaging/debian/copyright"
    echo " ."
    sed -E 's/[[:space:]]+$//; s/^$/./; s/^/ /' "$repo/LICENSE"
} > "$doc/copyright"
gzip -9n < "$repo/THIRD-PARTY-NOTICES" > "$doc/THIRD-PARTY-NOTICES.gz"

# A package of our own making carries its changes as a Debian changelog; the project's own
# CHANGELOG.md goes beside it as NEWS.
changelog_date="$(date -u -R -d "@$SOURCE_DATE_EPOCH")"
maintainer="$(sed -n 's/^Maintainer: //p' "$repo/packaging/debian/control")"
cp "$repo/packaging/debian/control" "$src/debian/control"
cat > "$src/debian/changelog" << EOF
$package ($version) stable; urgency=medium

  * Release $version. Its changes are listed in NEWS.gz.

 -- $maintainer  $changelog_date
EOF
gzip -9n < "$src/debian/changelog" > "$doc/changelog.gz"
gzip -9n < "$repo/CHANGELOG.md" > "$doc/NEWS.gz"

# Stripped as Debian's own helpers strip: the plug-ins keep only what a host needs to load them.
mapfile -d '' shared < <(find "$root/usr/lib" -type f \( -name '*.so' -o -name '*.clap' \) -print0 | LC_ALL=C sort -z)
((${#shared[@]} == 3)) || die "expected the VST3, LV2 and CLAP plug-ins' libraries, found ${#shared[@]}"
strip --remove-section=.comment --remove-section=.note --strip-unneeded "${shared[@]}"
strip --remove-section=.comment --remove-section=.note "$root/usr/bin/ossick-veltrane" "$root/usr/bin/ossick-render"

find "$root" -type d -exec chmod 755 {} +
find "$root" -type f -exec chmod 644 {} +
chmod 755 "$root/usr/bin/ossick-veltrane" "$root/usr/bin/ossick-render"

# Both tools read the paths below debian/ as the package's own.
(
    cd "$src" || exit 1
    mkdir -p "debian/$package/DEBIAN"
    dpkg-shlibdeps -Tdebian/substvars "${shared[@]#"$src/"}" "debian/$package/usr/bin/ossick-veltrane" "debian/$package/usr/bin/ossick-render"
    dpkg-gencontrol -p"$package" -v"$version" -P"debian/$package" -Tdebian/substvars -f"$work/files"
)
(cd "$root" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum) > "$root/DEBIAN/md5sums"
chmod 644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"
find "$root" -exec touch --no-dereference --date="@$SOURCE_DATE_EPOCH" {} +

arch="$(sed -n 's/^Architecture: //p' "$root/DEBIAN/control")"
deb="${package}_${version}_${arch}.deb"
mkdir -p "$out_dir"
# One compressor thread: xz's output then depends on nothing but the input.
dpkg-deb --root-owner-group -Zxz --threads-max=1 --build "$root" "$out_dir/$deb.tmp" > /dev/null
mv "$out_dir/$deb.tmp" "$out_dir/$deb"
echo "package-deb: $out_dir/$deb ($(du -h "$out_dir/$deb" | cut -f1), $(sed -n 's/^Installed-Size: //p' "$root/DEBIAN/control") KiB installed)"
