#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The Windows downloads, from a MinGW build (scripts/build-windows.sh), without building anything:
#   OUT_DIR/OssickVeltrane-VERSION-windows-x64-setup.exe  the installer (packaging/windows/installer.nsi)
#   OUT_DIR/OssickVeltrane-VERSION-windows-x64.zip        the same files, for copying by hand
# With RENDER_EXE (the renderer built for Windows) both carry it too. Both are reproducible: file
# times are SOURCE_DATE_EPOCH, or the last commit's time when it is unset.
# Usage: package-windows.sh WINDOWS_BUILD_DIR OUT_DIR [RENDER_EXE]
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

if (($# < 2 || $# > 3)); then
    echo "usage: package-windows.sh WINDOWS_BUILD_DIR OUT_DIR [RENDER_EXE]" >&2
    exit 2
fi
windows_dir="$(cd "$1" && pwd)"
mkdir -p "$2"
out_dir="$(cd "$2" && pwd)"
render_exe="${3:-}"

version="$(project_version)"
[[ -n "$version" ]] || { echo "no version in the top project() of $repo/CMakeLists.txt" >&2; exit 1; }
name="OssickVeltrane-$version-windows-x64"
# Windows' version resources hold four numbers.
version4="$version"
while [[ "$version4" =~ ^[0-9]+(\.[0-9]+){0,2}$ ]]; do
    version4+=.0
done
bundle="$windows_dir/OssickVeltrane_artefacts/Release/VST3/Ossick Veltrane.vst3"
presets="$windows_dir/presets/vst3"
module="$bundle/Contents/x86_64-win/Ossick Veltrane.vst3"
clap="$windows_dir/OssickVeltrane_artefacts/Release/CLAP/Ossick Veltrane.clap"

for needed in "$module" "$bundle/Contents/Resources/moduleinfo.json" "$repo/LICENSE" "$repo/THIRD-PARTY-NOTICES" \
    ${render_exe:+"$render_exe"}; do
    [[ -f "$needed" ]] || { echo "missing: $needed (build the Windows module first: scripts/build-windows.sh)" >&2; exit 1; }
done

step "Debian packages for the Windows packages (NSIS, zip)"
bash "$repo/scripts/install-deps.sh" nsis zip

if [[ -z "${SOURCE_DATE_EPOCH:-}" ]]; then
    SOURCE_DATE_EPOCH="$(git -C "$repo" log -1 --format=%ct 2> /dev/null)" ||
        { echo "not a git checkout: set SOURCE_DATE_EPOCH to the release's time" >&2; exit 1; }
fi
export SOURCE_DATE_EPOCH
# zip writes local times; one zone makes the same bytes on every machine.
export TZ=UTC

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# One staged tree for both packages: the installer's three destinations, each a folder.
stage="$work/stage"
mkdir -p "$stage/vst3" "$stage/clap" "$stage/presets" "$stage/program"
cp -R "$bundle" "$stage/vst3/"
cp "$clap" "$stage/clap/"
# The factory presets by their names in the table, so a file an older build left there is not shipped.
while IFS= read -r preset; do
    [[ -f "$presets/$preset.vstpreset" ]] || { echo "missing factory preset: $presets/$preset.vstpreset" >&2; exit 1; }
    cp "$presets/$preset.vstpreset" "$stage/presets/"
done < <(factory_preset_names)
# Windows opens files by their extension: the licences get .txt, their text unchanged.
cp "$repo/LICENSE" "$stage/program/LICENSE.txt"
cp "$repo/THIRD-PARTY-NOTICES" "$stage/program/THIRD-PARTY-NOTICES.txt"
cp "$repo/packaging/icons/ossick-veltrane.ico" "$stage/program/"
[[ -z "$render_exe" ]] || cp "$render_exe" "$stage/program/ossick-render.exe"
find "$stage" -type d -exec chmod 755 {} + -o -type f -exec chmod 644 {} +
find "$stage" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

# NSIS's File and Delete take names, not folders' contents: files.nsh lists the staged tree, once
# for the installer and once, files first and then the folders from the deepest, for the uninstaller.
quoted="$(find "$stage" -name "*[\"\`']*")"
[[ -z "$quoted" ]] || { echo "a quote in a file name, which NSIS strings cannot hold: $quoted" >&2; exit 1; }
nsis_path() { # a Windows path as an NSIS string: backslashes, $ doubled
    local text="${1//\$/\$\$}"
    echo "${text//\//\\}"
}
list_tree() { # staged folder, destination on Windows, macro stem
    local from="$1" to="$2" stem="$3" dir rel file
    echo "!macro Install$stem"
    while IFS= read -r dir; do
        rel="${dir#"$from"}"
        echo "    SetOutPath \"$to$(nsis_path "$rel")\""
        while IFS= read -r file; do
            echo "    File \"${file//\$/\$\$}\""
        done < <(find "$dir" -maxdepth 1 -type f | LC_ALL=C sort)
    done < <(find "$from" -type d | LC_ALL=C sort)
    echo "!macroend"
    echo "!macro Uninstall$stem"
    while IFS= read -r file; do
        rel="${file#"$from"}"
        echo "    Delete \"$to$(nsis_path "$rel")\""
    done < <(find "$from" -type f | LC_ALL=C sort)
    while IFS= read -r dir; do
        rel="${dir#"$from"}"
        echo "    RMDir \"$to$(nsis_path "$rel")\""
    done < <(find "$from" -type d | LC_ALL=C sort -r)
    echo "!macroend"
}
{
    list_tree "$stage/vst3/Ossick Veltrane.vst3" '$COMMONFILES64\VST3\Ossick Veltrane.vst3' Bundle
    # The CLAP folder belongs to every CLAP plug-in: the uninstaller takes our file alone.
    echo '!macro InstallClap'
    echo '    SetOutPath "$COMMONFILES64\CLAP"'
    echo "    File \"$stage/clap/Ossick Veltrane.clap\""
    echo '!macroend'
    echo '!macro UninstallClap'
    echo '    Delete "$COMMONFILES64\CLAP\Ossick Veltrane.clap"'
    echo '!macroend'
    list_tree "$stage/presets" '$APPDATA\VST3 Presets\Brelloc Audio\Ossick Veltrane' Presets
    list_tree "$stage/program" '$INSTDIR' Program
} > "$work/files.nsh"

setup="$out_dir/$name-setup.exe"
step "the installer: $setup"
rm -f "$setup"
makensis -V2 -NOCD -INPUTCHARSET UTF8 \
    -DVERSION="$version" -DVERSION4="$version4" -DYEAR="$(date -u -d "@$SOURCE_DATE_EPOCH" +%Y)" \
    -DFILES="$work/files.nsh" -DSTAGE="$stage" -DOUTFILE="$setup" \
    "$repo/packaging/windows/installer.nsi"

# The zip mirrors where the files go: the bundle for Common Files\VST3, the presets' folder for
# ProgramData (or Documents), and a note that says so.
archive="$out_dir/$name.zip"
step "the zip: $archive"
top="$work/zip/$name"
mkdir -p "$top/VST3 Presets/Brelloc Audio"
cp -R "$stage/vst3/Ossick Veltrane.vst3" "$top/"
cp "$stage/clap/Ossick Veltrane.clap" "$top/"
cp -R "$stage/presets" "$top/VST3 Presets/Brelloc Audio/Ossick Veltrane"
cp "$stage/program/LICENSE.txt" "$stage/program/THIRD-PARTY-NOTICES.txt" "$top/"
[[ -z "$render_exe" ]] || cp "$stage/program/ossick-render.exe" "$top/"
sed 's/$/\r/' > "$top/INSTALL.txt" << EOF
Ossick Veltrane $version, a stereo reverb by Brelloc Audio (VST3 and CLAP, 64-bit Windows)

The installer (OssickVeltrane-$version-windows-x64-setup.exe) puts these files in place for you.
To install by hand instead:

1. Copy the folder "Ossick Veltrane.vst3" into C:\\Program Files\\Common Files\\VST3
2. Copy the file "Ossick Veltrane.clap" into C:\\Program Files\\Common Files\\CLAP
3. Copy the folder "VST3 Presets" into C:\\ProgramData (for every user of the computer)
   or into your Documents folder (for you only); it merges with what is there.
4. Let your host rescan its plug-ins.

Ossick Veltrane is free software under the GNU Affero General Public License 3.0 or later
(LICENSE.txt); THIRD-PARTY-NOTICES.txt lists the code it contains from others.
EOF
find "$top" -type d -exec chmod 755 {} + -o -type f -exec chmod 644 {} +
find "$work/zip" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
rm -f "$archive"
(cd "$work/zip" && find "$name" | LC_ALL=C sort | zip -q -X -9 "$archive" -@)

echo "Windows packages of $version:"
for made in "$setup" "$archive"; do
    echo "  $made ($(stat -c %s "$made") bytes)"
done
