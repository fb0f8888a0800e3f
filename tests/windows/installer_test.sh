#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The Windows installer and zip made from this build (scripts/package-windows.sh, nothing rebuilt),
# tried in a Wine prefix of the test's own as a user would: a silent install, the host test program
# loading the installed module and processing audio through it, the uninstall entry, an install
# over an installed copy, and the silent uninstall, which leaves only what the user saved. With
# the renderer built (RENDER_EXE, or ossick-render.exe in the build folder), the packages carry it.
# Usage: installer_test.sh WINDOWS_BUILD_DIR HOST_TEST.exe [RENDER_EXE]
set -u
build="$(cd "$1" && pwd)"
host_test="$2"
render="${3:-$build/ossick-render.exe}"
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

# One X display for the whole test: Wine's own processes, and the uninstaller's copy of itself,
# outlive the command that started them.
if [[ -z "${DISPLAY:-}" ]]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$@"
fi

source "$repo/scripts/common.sh"
set +e +o pipefail
version="$(project_version)"
[[ -f "$render" ]] || render=""
status=0
fail() { echo "FAIL: $*"; status=1; }
ok() { echo "ok: $*"; }

work="$(mktemp -d)"
export WINEPREFIX="$work/prefix" WINEDEBUG=-all
wineserver="$(command -v wineserver || echo /usr/lib/wine/wineserver64)"
again=""
trap '[[ -z "$again" ]] || kill "$again" 2> /dev/null; "$wineserver" -k 2> /dev/null; rm -rf "$work"' EXIT
trap 'exit 1' INT TERM
wine() { "$repo/cmake/mingw/wine-run.sh" "$WINEPREFIX" "$@"; }
settle() { "$wineserver" -w; } # every process of the prefix has ended

step "packaging this build"
bash "$repo/scripts/package-windows.sh" "$build" "$work/out" ${render:+"$render"} > "$work/package.log" 2>&1 ||
    { cat "$work/package.log"; echo "FAIL: packaging"; exit 1; }
setup="$work/out/OssickVeltrane-$version-windows-x64-setup.exe"
archive="$work/out/OssickVeltrane-$version-windows-x64.zip"
# The same again while the prefix is made: the same bytes, or the packages are not reproducible.
bash "$repo/scripts/package-windows.sh" "$build" "$work/again" ${render:+"$render"} > "$work/again.log" 2>&1 &
again=$!

bundle="$build/OssickVeltrane_artefacts/Release/VST3/Ossick Veltrane.vst3"
mapfile -t presets < <(factory_preset_names)
mapfile -t bundle_files < <(cd "$bundle" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
((${#presets[@]} > 0 && ${#bundle_files[@]} > 0)) || { echo "FAIL: no presets or no bundle files to expect"; exit 1; }

drive_c="$WINEPREFIX/drive_c"
vst3_dir="$drive_c/Program Files/Common Files/VST3/Ossick Veltrane.vst3"
clap_file="$drive_c/Program Files/Common Files/CLAP/Ossick Veltrane.clap"
built_clap="$build/OssickVeltrane_artefacts/Release/CLAP/Ossick Veltrane.clap"
presets_dir="$drive_c/ProgramData/VST3 Presets/Brelloc Audio/Ossick Veltrane"
program_dir="$drive_c/Program Files/Brelloc Audio/Ossick Veltrane"
program_windows='C:\Program Files\Brelloc Audio\Ossick Veltrane'
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\OssickVeltrane'
user_preset="$presets_dir/My Own Room.vstpreset"

# Each installed file, with the file it must be a copy of.
installed_table() {
    local file preset
    for file in "${bundle_files[@]}"; do
        printf '%s\t%s\n' "$vst3_dir/$file" "$bundle/$file"
    done
    printf '%s\t%s\n' "$clap_file" "$built_clap"
    for preset in "${presets[@]}"; do
        printf '%s\t%s\n' "$presets_dir/$preset.vstpreset" "$build/presets/vst3/$preset.vstpreset"
    done
    printf '%s\t%s\n' "$program_dir/LICENSE.txt" "$repo/LICENSE" \
        "$program_dir/THIRD-PARTY-NOTICES.txt" "$repo/THIRD-PARTY-NOTICES" \
        "$program_dir/ossick-veltrane.ico" "$repo/packaging/icons/ossick-veltrane.ico"
    [[ -z "$render" ]] || printf '%s\t%s\n' "$program_dir/ossick-render.exe" "$render"
}

check_installed() { # label
    local bad=0 where from
    while IFS=$'\t' read -r where from; do
        cmp -s "$where" "$from" || { fail "$1: ${where#"$drive_c/"} is missing or not a copy of $from"; bad=1; }
    done < <(installed_table)
    [[ -f "$program_dir/uninstall.exe" ]] || { fail "$1: no uninstaller"; bad=1; }
    # Only the factory presets, and the user's own when saved: no file of another name.
    local path known
    known="$(printf '%s.vstpreset\n' "${presets[@]}"; basename "$user_preset")"
    for path in "$presets_dir"/*; do
        [[ ! -e "$path" ]] || grep -q -x -F "$(basename "$path")" <<< "$known" ||
            { fail "$1: ${path#"$drive_c/"} is not a factory preset"; bad=1; }
    done
    ((bad)) || ok "$1: the bundle's ${#bundle_files[@]} files, ${#presets[@]} factory presets and the program folder are in place"
}

# The host test program on the installed bundle: the factory, audio through the engine and the
# module's version block. Once the module is gone, the version block's cases must fail on the path
# they were given (the others would stop at the missing module).
host_cases=(
    Vst3WindowsModule.VersionBlockAsExplorerAndHostsReadIt
    Vst3WindowsModule.ManifestIsResourceTwoAsADllCarriesIt
    Vst3Factory.FactoryRecordAndClassTable
    Vst3Processor.ProcessesThroughTheEngineAndBypassPassesAudioThrough
)
installed_bundle='C:\Program Files\Common Files\VST3\Ossick Veltrane.vst3'
run_host_cases() { # cases...
    OSSICK_TEST_BUNDLE="$installed_bundle" wine "$host_test" --gtest_color=no --gtest_filter="$(IFS=:; echo "$*")" 2>&1 |
        tr -d '\r' > "$work/host.log"
}
host_on_installed() { # label
    local case missing=""
    run_host_cases "${host_cases[@]}"
    for case in "${host_cases[@]}"; do
        grep -q -F "[       OK ] $case (" "$work/host.log" || missing+=" $case"
    done
    if [[ -n "$missing" ]]; then
        grep -E "Failure|error|cannot|fault" "$work/host.log" | head -20
        fail "$1: on the installed module, these did not pass:$missing"
    else
        ok "$1: the host test program loads the installed module and processes audio through it"
    fi
}
host_finds_no_module() {
    run_host_cases "${host_cases[@]:0:2}"
    if grep -q -F "[       OK ]" "$work/host.log" || ! grep -q -F "$installed_bundle" "$work/host.log"; then
        fail "the host test program still reads a module at $installed_bundle:"
        cat "$work/host.log"
    else
        ok "the host test program finds no module at $installed_bundle"
    fi
}

registry() { # prints NAME<tab>TYPE<tab>VALUE lines of the uninstall entry; fails without it
    wine reg query "$key" /reg:64 > "$work/reg.txt" 2> /dev/null || return 1
    tr -d '\r' < "$work/reg.txt" | sed -n 's/^    \([^ ]*\)    \(REG_[A-Z_]*\)    \(.*\)$/\1\t\2\t\3/p'
}

check_registry() { # label
    local entry bad=0 name type value size_kb
    if ! entry="$(registry)"; then
        fail "$1: no uninstall entry $key in the 64-bit registry"
        return
    fi
    size_kb="$(installed_table | while IFS=$'\t' read -r _ from; do stat -c %s "$from"; done | awk '{ sum += $1 } END { print int(sum / 1024) }')"
    while IFS=$'\t' read -r name type value; do
        local found
        found="$(echo "$entry" | awk -F'\t' -v n="$name" '$1 == n { print $2 "\t" $3 }')"
        if [[ "$found" != "$type"$'\t'"$value" ]]; then
            fail "$1: $name is '${found:-missing}', not $type '$value'"
            bad=1
        fi
    done << EOF
DisplayName	REG_SZ	Ossick Veltrane
Publisher	REG_SZ	Brelloc Audio
DisplayVersion	REG_SZ	$version
DisplayIcon	REG_SZ	$program_windows\\ossick-veltrane.ico
InstallLocation	REG_SZ	$program_windows
UninstallString	REG_SZ	"$program_windows\\uninstall.exe"
QuietUninstallString	REG_SZ	"$program_windows\\uninstall.exe" /S
NoModify	REG_DWORD	0x1
NoRepair	REG_DWORD	0x1
EOF
    # The size Windows shows: the installed files' KB, give or take the folders' rounding.
    local estimated
    estimated="$(echo "$entry" | awk -F'\t' '$1 == "EstimatedSize" && $2 == "REG_DWORD" { print $3 }')"
    if [[ -z "$estimated" ]] || (( estimated < size_kb * 95 / 100 || estimated > size_kb * 105 / 100 + 16 )); then
        fail "$1: EstimatedSize is '${estimated:-missing}', the files are $size_kb KB"
        bad=1
    fi
    ((bad)) || ok "$1: the uninstall entry has its fields (EstimatedSize $((estimated)) KB for $size_kb KB)"
}

step "the packages"
# A 64-bit program that asks for administrator rights; 32-bit Windows refuses to start it at all.
x86_64-w64-mingw32-objdump -f "$setup" | grep -q "file format pei-x86-64" || fail "the setup is not a 64-bit Windows program"
grep -a -q 'level="requireAdministrator"' "$setup" || fail "the setup's manifest does not ask for administrator rights"
version_info="$(strings -el "$setup")"
while IFS='=' read -r name value; do
    echo "$version_info" | grep -A1 -x "$name" | tail -n 1 | grep -q -x -F "$value" || fail "the setup's version block has no $name '$value'"
done << EOF
ProductName=Ossick Veltrane
CompanyName=Brelloc Audio
ProductVersion=$version
FileVersion=$version
EOF
((status)) || ok "the setup is 64-bit, asks for administrator rights and carries its version block"

top="OssickVeltrane-$version-windows-x64"
expected_members="$({
    printf '%s/\n' "$top" "$top/Ossick Veltrane.vst3" "$top/VST3 Presets" "$top/VST3 Presets/Brelloc Audio" \
        "$top/VST3 Presets/Brelloc Audio/Ossick Veltrane"
    (cd "$bundle" && find . -mindepth 1 -type d | sed "s|^\./\(.*\)|$top/Ossick Veltrane.vst3/\1/|")
    printf "$top/Ossick Veltrane.vst3/%s\n" "${bundle_files[@]}"
    printf "$top/VST3 Presets/Brelloc Audio/Ossick Veltrane/%s.vstpreset\n" "${presets[@]}"
    printf "$top/%s\n" LICENSE.txt THIRD-PARTY-NOTICES.txt INSTALL.txt "Ossick Veltrane.clap" ${render:+ossick-render.exe}
} | LC_ALL=C sort)"
members="$(unzip -Z1 "$archive")"
if [[ "$members" != "$expected_members" ]]; then
    fail "the zip's members are not the expected ones, in order:"
    diff <(echo "$expected_members") <(echo "$members")
elif ! unzip -p "$archive" "$top/Ossick Veltrane.vst3/Contents/x86_64-win/Ossick Veltrane.vst3" | cmp -s - "$bundle/Contents/x86_64-win/Ossick Veltrane.vst3"; then
    fail "the zip's module is not the build's"
elif (($(unzip -Z -T "$archive" | awk '/^[-d]/ { print $7 }' | sort -u | wc -l) != 1)); then
    fail "the zip's members carry different times"
else
    ok "the zip holds the bundle, the presets and the licences ($(echo "$members" | wc -l) members, sorted, one time)"
fi

step "a silent install into a fresh Wine prefix"
# A program that crashes ends at once instead of waiting in Wine's debugger.
wine reg delete 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /f > /dev/null 2>&1
wine "$setup" /S
result=$?
settle
if ((result != 0)); then
    fail "the silent install ended with $result"
fi
check_installed "first install"
check_registry "first install"
host_on_installed "first install"
if [[ -n "$render" ]]; then
    shown="$(wine "$program_windows\\ossick-render.exe" --version 2>&1 | tr -d '\r' | head -n 1)"
    if [[ "$(echo "$shown" | awk '{ print $2 }')" == "$version" ]]; then
        ok "the installed renderer says: $shown"
    else
        fail "the installed ossick-render --version says '$shown'"
    fi
    # Given no bundle, it renders through the installed one: a click, 0.1 s of 16-bit stereo at 48 kHz.
    {
        printf 'RIFF\x24\x4b\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x02\x00\x80\xbb\x00\x00\x00\xee\x02\x00\x04\x00\x10\x00'
        printf 'data\x00\x4b\x00\x00\x80\x3e\x80\x3e'
        head -c 19196 /dev/zero
    } > "$work/click.wav"
    said="$(cd "$work" && wine "$program_windows\\ossick-render.exe" click.wav rendered.wav --tail 0.5 --verbose 2>&1 | tr -d '\r')"
    if [[ $(stat -c %s "$work/rendered.wav" 2> /dev/null || echo 0) -gt 19244 ]] && grep -q -i -F "$installed_bundle" <<< "$said"; then
        ok "the installed renderer renders through the installed module"
    else
        fail "the installed renderer did not render through $installed_bundle:"
        echo "$said"
    fi
else
    echo "(no renderer built: the packages were made without it)"
fi

step "installing over an installed copy"
# The installed copy as if an earlier version had put its program folder elsewhere: the new setup
# must run that uninstaller, which takes its folder away, and keep the user's own preset.
older="$drive_c/Program Files/Brelloc Audio/Older"
cp -R "$program_dir" "$older"
wine reg add "$key" /v InstallLocation /t REG_SZ /d 'C:\Program Files\Brelloc Audio\Older' /f /reg:64 > /dev/null
head -c 600 /dev/urandom > "$user_preset"
cp "$user_preset" "$work/user-preset"
wine "$setup" /S
result=$?
settle
((result == 0)) || fail "the second install ended with $result"
if [[ ! -e "$older" ]]; then
    ok "the installed copy's uninstaller ran: its folder is gone"
else
    fail "the installed copy's folder is still there: $(cd "$older" && echo *)"
fi
check_installed "second install"
check_registry "second install"
host_on_installed "second install"
if cmp -s "$user_preset" "$work/user-preset"; then
    ok "the user's preset survives an install"
else
    fail "the user's preset did not survive the second install"
fi

step "the silent uninstall, as Windows runs it"
quiet="$(registry | awk -F'\t' '$1 == "QuietUninstallString" { print $3 }')"
uninstaller="$(echo "$quiet" | sed -n 's/^"\(.*\)" \/S$/\1/p')"
if [[ -z "$uninstaller" ]]; then
    fail "no quiet uninstall command to run ('$quiet')"
else
    wine "$uninstaller" /S
    result=$?
    # The uninstaller starts a copy of itself from the temporary folder and returns at once.
    settle
    ((result == 0)) || fail "the uninstaller ended with $result"
fi
left=""
while IFS=$'\t' read -r where _; do
    [[ ! -e "$where" ]] || left+="  ${where#"$drive_c/"}"$'\n'
done < <(installed_table)
for gone in "$program_dir/uninstall.exe" "$vst3_dir" "$program_dir" "$drive_c/Program Files/Brelloc Audio"; do
    [[ ! -e "$gone" ]] || left+="  ${gone#"$drive_c/"}"$'\n'
done
if [[ -z "$left" ]]; then
    ok "the uninstaller removed what was installed, and its folders"
else
    fail "left behind:"$'\n'"$left"
fi
if cmp -s "$user_preset" "$work/user-preset" && [[ "$(ls "$presets_dir")" == "$(basename "$user_preset")" ]]; then
    ok "the user's preset stays, alone in its folder"
else
    fail "the presets' folder holds '$(cd "$presets_dir" 2> /dev/null && echo *)', not just the user's preset"
fi
if registry > /dev/null; then
    fail "the uninstall entry is still in the registry"
else
    ok "the uninstall entry is gone"
fi
host_finds_no_module

wait "$again" || { cat "$work/again.log"; fail "packaging a second time"; }
again=""
for made in "$setup" "$archive"; do
    if cmp -s "$made" "$work/again/$(basename "$made")"; then
        ok "$(basename "$made") is reproducible"
    else
        fail "$(basename "$made") differs when made again from the same build"
    fi
done
exit $status
