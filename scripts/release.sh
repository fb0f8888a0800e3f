#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Builds a release of the committed tree, in build folders of its own made afresh, into dist/:
#   OssickVeltrane-<version>-windows-x64-setup.exe  the Windows installer
#   OssickVeltrane-<version>-windows-x64.zip        the Windows bundle, presets and licences, to copy by hand
#   ossick-veltrane_<version>_amd64.deb             the Debian package
#   ossick-veltrane-<version>-source.tar.xz         the source: this commit and the Debian source packages built from
#   SHA256SUMS
# Binaries depend neither on the folder nor on the time: file paths are mapped away and every
# timestamp is the commit's (SOURCE_DATE_EPOCH). OSSICK_DIST_DIR moves dist/.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

version="$(project_version)"
dist="${OSSICK_DIST_DIR:-$repo/dist}"
linux_dir="$repo/build-release"
windows_dir="$repo/build-release-windows"

cd "$repo"
if [[ -n "$(git status --porcelain --untracked-files=normal)" ]]; then
    git status --short >&2
    echo "release: the tree has changes that are not committed; a release is built from a commit" >&2
    exit 1
fi
commit="$(git rev-parse HEAD)"
export SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}"
export OSSICK_CMAKE_OPTIONS="-DOSSICK_REPRODUCIBLE=ON -DOSSICK_BUILD_TESTS=OFF -DOSSICK_BUILD_BENCH=OFF"
started=$SECONDS

step "release $version of $commit into $dist"
bash "$repo/scripts/install-deps.sh" nsis zip xz-utils
prepare_sources
rm -rf "$linux_dir" "$windows_dir" "$dist"
mkdir -p "$dist"

step "the Linux build"
configure "$linux_dir"
build_quietly "$linux_dir" OssickVeltrane_All OssickVeltrane_CLAP ossick-render OssickVeltrane_Presets

step "the Windows build"
OSSICK_WINDOWS_BUILD_DIR="$windows_dir" bash "$repo/scripts/build-windows.sh"

step "the Debian package"
bash "$repo/scripts/package-deb.sh" "$linux_dir" "$dist"

step "the Windows installer and zip"
bash "$repo/scripts/package-windows.sh" "$windows_dir" "$dist" "$windows_dir/ossick-render.exe"

step "the source"
bash "$repo/scripts/source-archive.sh" "$dist/ossick-veltrane-$version-source.tar.xz"

(cd "$dist" && sha256sum -- * | grep -v ' SHA256SUMS$' > SHA256SUMS)
step "release $version built in $(((SECONDS - started) / 60)) min $(((SECONDS - started) % 60)) s:"
(cd "$dist" && ls -l --time-style=+ -- * | awk '{print "  " $5 "  " $NF}' && sed 's/^/  /' SHA256SUMS)
