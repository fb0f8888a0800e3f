#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The Debian package of a build: packaged twice to the same bytes, clean under lintian, installed
# with dpkg where hosts and shells look (the VST3 module renders from /usr/lib/vst3, lilv lists the
# LV2 plug-in from /usr/lib/lv2, the presets, both programs, their manual pages, the desktop entry),
# then purged without a trace. Installing needs root or passwordless sudo; a package already
# installed on the machine is left alone and the test stops. Usage: deb_test.sh BUILD_DIR
set -u
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(dirname "$here")"
build="$(cd "${1:?usage: deb_test.sh BUILD_DIR}" && pwd)"
package=ossick-veltrane
vst3_bundle="/usr/lib/vst3/Ossick Veltrane.vst3"
vst3_presets="/usr/share/vst3/presets/Brelloc Audio/Ossick Veltrane"
lv2_uri="urn:brelloc:ossick-veltrane"
status=0
fail() {
    echo "FAIL: $*"
    status=1
}
stop() {
    echo "FAIL: $*"
    exit 1
}

as_root=()
if [[ $(id -u) -ne 0 ]]; then
    sudo -n true 2> /dev/null || stop "installing the package needs root: run this test as root or with passwordless sudo"
    as_root=(sudo -n)
fi

# libxss1 too: the programs may open it, and the check of the package's relations asks dpkg which
# package it comes from.
bash "$repo/scripts/install-deps.sh" lintian lilv-utils man-db desktop-file-utils python3 libxss1 > /dev/null || stop "could not install the test's Debian packages"

# One run at a time on a machine: two would install and purge the same package under each other.
exec 9> "/run/lock/$package-deb-test.lock" || stop "cannot open the lock file in /run/lock"
flock -w 600 9 || stop "another deb test has held the machine for ten minutes"

installed_status() {
    dpkg-query -W -f='${db:Status-Status}' "$package" 2> /dev/null
}
before="$(installed_status)"
if [[ -n "$before" && "$before" != not-installed ]]; then
    stop "$package is already on this machine (dpkg says \"$before\"): this test installs and purges its own build's package and leaves yours alone; remove it first (sudo dpkg --purge $package)"
fi

work="$(mktemp -d)"
installed=no
cleanup() {
    if [[ "$installed" == yes ]] && ! "${as_root[@]}" dpkg --purge "$package" > "$work/cleanup.log" 2>&1; then
        cat "$work/cleanup.log"
        echo "FAIL: could not purge $package; remove it by hand: sudo dpkg --purge $package"
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# dpkg as root, waiting while apt or another dpkg holds its lock.
dpkg_as_root() {
    local tries=0
    until "${as_root[@]}" dpkg "$@" > "$work/dpkg.log" 2>&1; do
        if ! grep -q "lock" "$work/dpkg.log" || ((++tries > 60)); then
            cat "$work/dpkg.log"
            return 1
        fi
        sleep 5
    done
}

# --- Packaged twice, in another umask and temporary folder, to the same bytes. ---
out="$(bash "$repo/scripts/package-deb.sh" "$build" "$work/first" 2>&1)" || stop "packaging failed: $out"
debs=("$work"/first/*.deb)
[[ ${#debs[@]} -eq 1 && -f "${debs[0]}" ]] || stop "packaging made no single .deb: $(ls "$work/first")"
deb="${debs[0]}"
version="$(bash -c 'source "$1/scripts/common.sh" && project_version' _ "$repo")"
[[ "$(basename "$deb")" == "${package}_${version}_$(dpkg --print-architecture).deb" ]] || fail "the package is named $(basename "$deb")"
mkdir "$work/tmp"
out="$(umask 077 && TMPDIR="$work/tmp" bash "$repo/scripts/package-deb.sh" "$build" "$work/second" 2>&1)" || stop "packaging again failed: $out"
if ! cmp -s "$deb" "$work/second/$(basename "$deb")"; then
    fail "two packagings of the same build differ:"
    diff <(dpkg-deb -c "$deb") <(dpkg-deb -c "$work/second/$(basename "$deb")") | head -n 20
fi

# Every date in it is the last commit's time or earlier.
epoch="${SOURCE_DATE_EPOCH:-$(git -C "$repo" log -1 --format=%ct)}"
newer="$(dpkg-deb --fsys-tarfile "$deb" | TZ=UTC tar -tv --full-time | awk -v limit="$(date -u -d "@$epoch" '+%F %T')" '$4 " " $5 > limit')"
[[ -z "$newer" ]] || fail "files dated after SOURCE_DATE_EPOCH ($epoch): $(head -n 3 <<< "$newer")"

# --- lintian: no error or warning that the package does not override. ---
lint="$(lintian --fail-on none "$deb" 2>&1)" || fail "lintian did not run: $lint"
complaints="$(grep -E '^[EW]: ' <<< "$lint")"
[[ -z "$complaints" ]] || fail "lintian:"$'\n'"$complaints"

# --- What the package holds, and which of those paths the machine already has. ---
mapfile -t paths < <(dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./|/|; s|/$||' | grep -v '^\.\?$')
printf '%s\n' "${paths[@]}" | grep -qxF "$vst3_bundle" || stop "the package does not hold $vst3_bundle"
existing=()
for path in "${paths[@]}"; do
    if [[ -e "$path" || -L "$path" ]]; then
        # A file of someone else's at one of its paths would be overwritten, then purged.
        [[ -d "$path" && ! -L "$path" ]] || stop "$path is already on this machine: installing would replace it and purging would delete it"
        existing+=("$path")
    fi
done

installed=yes
dpkg_as_root -i "$deb" || stop "dpkg -i $(basename "$deb") failed"
[[ "$(installed_status)" == installed ]] || stop "after dpkg -i, $package is \"$(installed_status)\""

# --- Where hosts look. The VST3 module, named by its system path, renders a tail after a click. ---
python3 - "$work/click.wav" << 'EOF'
import struct, sys, wave
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(2)
    w.setsampwidth(2)
    w.setframerate(48000)
    w.writeframes(struct.pack("<hh", 16000, 16000) + bytes(4 * 4799))
EOF
# An empty home, so that no copy in ~/.vst3 can answer.
mkdir "$work/home"
out="$(HOME="$work/home" /usr/bin/ossick-render "$work/click.wav" "$work/wet.wav" --plugin "$vst3_bundle" --tail 1 --verbose 2>&1)" ||
    fail "ossick-render through $vst3_bundle failed: $out"
grep -qF "using the plug-in at $vst3_bundle" <<< "$out" || fail "ossick-render did not load $vst3_bundle: $out"
# And the installed renderer finds the installed module by itself.
out="$(HOME="$work/home" /usr/bin/ossick-render "$work/click.wav" "$work/found.wav" --tail 0 --verbose 2>&1)"
grep -qF "using the plug-in at $vst3_bundle" <<< "$out" || fail "ossick-render without --plugin does not load $vst3_bundle: $out"
if [[ -f "$work/wet.wav" ]]; then
    python3 - "$work/wet.wav" << 'EOF' || fail "the render through the installed module has no reverb after the click"
import sys, wave
with wave.open(sys.argv[1], "rb") as w:
    rate, width, frames = w.getframerate(), w.getsampwidth(), w.readframes(w.getnframes())
assert width == 3, width
samples = [int.from_bytes(frames[i:i + 3], "little", signed=True) for i in range(0, len(frames), 3)]
after_click = samples[rate:]  # two channels interleaved: half a second on, the dry click long gone
sys.exit(0 if max(abs(s) for s in after_click) > 0 else 1)
EOF
fi

# The LV2 plug-in, as lilv finds it with only the system folder to look in, with its presets.
export LV2_PATH=/usr/lib/lv2
LC_ALL=C lv2ls | grep -qxF "$lv2_uri" || fail "lv2ls does not list $lv2_uri from /usr/lib/lv2"
info="$(LC_ALL=C lv2info "$lv2_uri" 2>&1)"
grep -qE '^\s*Binary:\s+file:///usr/lib/lv2/Ossick%20Veltrane\.lv2/' <<< "$info" || fail "lv2info does not find the LV2 binary in /usr/lib/lv2: $(head -n 12 <<< "$info")"
mapfile -t presets < <(bash -c 'source "$1/scripts/common.sh" && factory_preset_names' _ "$repo")
((${#presets[@]} > 0)) || fail "no factory presets in the table"
listed="$(sed -n '/^\s*Presets:/,/^\s*$/p' <<< "$info" | sed 's/^\s*//')"
for name in "${presets[@]}"; do
    grep -qxF "$name" <<< "$listed" || fail "lv2info does not list the LV2 preset \"$name\""
done

# The VST3 presets: readable by any user, the build's own files, for the installed module's processor.
processor="$(awk -F'"' '/"CID"/ { cid = $4 } /"Category": "Audio Module Class"/ { print cid; exit }' "$vst3_bundle/Contents/Resources/moduleinfo.json" 2> /dev/null)"
[[ -n "$processor" ]] || fail "no processor class in $vst3_bundle/Contents/Resources/moduleinfo.json"
for name in "${presets[@]}"; do
    file="$vst3_presets/$name.vstpreset"
    if [[ ! -f "$file" ]]; then
        fail "no preset $file"
        continue
    fi
    [[ "$(stat -c %A "$file")" == -rw-r--r-- ]] || fail "$file is $(stat -c %A "$file")"
    cmp -s "$file" "$build/presets/vst3/$name.vstpreset" || fail "$file is not the build's preset"
    [[ -z "$processor" || "$(head -c 4 "$file")$(tail -c +9 "$file" | head -c 32)" == "VST3$processor" ]] || fail "$file is not a preset for the installed module's class $processor"
done

# The programs, by their installed paths.
out="$(/usr/bin/ossick-render --version 2>&1)" || fail "ossick-render --version failed: $out"
[[ "$out" == "ossick-render $version "* ]] || fail "ossick-render --version says \"$out\", the project is $version"
out="$(/usr/bin/ossick-render --list-presets 2>&1)" || fail "ossick-render --list-presets failed: $out"
for name in "${presets[@]}"; do
    grep -q "^$name (" <<< "$out" || fail "ossick-render --list-presets does not list \"$name\""
done

# The manual pages, as man finds them, without a warning from the formatter.
for page in ossick-render ossick-veltrane; do
    where="$(env -u MANPATH man -w "$page" 2> /dev/null)"
    if [[ "$where" != "/usr/share/man/man1/$page.1.gz" ]]; then
        excluded="$(grep -rhs 'path-exclude.*man' /etc/dpkg/dpkg.cfg.d)"
        fail "man finds $page at \"$where\"${excluded:+ (dpkg here leaves manual pages out: $excluded)}"
        continue
    fi
    text="$(env -u MANPATH MANWIDTH=80 LC_ALL=C.UTF-8 man -P cat "$page" 2> /dev/null)"
    if ! grep -q "^NAME" <<< "$text" || ! grep -q "$page" <<< "$text"; then
        fail "man $page shows no page"
    fi
    warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$where" 2>&1 > /dev/null)"
    [[ -z "$warnings" ]] || fail "man $page warns: $warnings"
done
page_text="$(env -u MANPATH MANWIDTH=200 LC_ALL=C.UTF-8 man -P cat ossick-render 2> /dev/null)"
for option in $(/usr/bin/ossick-render --help | grep -oE '(^|\s)--[a-z-]+' | sort -u); do
    grep -qF -- "$option" <<< "$page_text" || fail "the manual page of ossick-render does not describe $option"
done

# The desktop entry: valid, its program and its icon where a desktop looks.
entry=/usr/share/applications/ossick-veltrane.desktop
# It answers a problem it only warns about on standard output, with success.
out="$(desktop-file-validate "$entry" 2>&1)"
[[ $? -eq 0 && -z "$out" ]] || fail "desktop-file-validate $entry: $out"
program="$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")"
[[ "$(PATH=/usr/bin:/bin command -v "$program")" == /usr/bin/ossick-veltrane ]] || fail "the desktop entry starts \"$program\", not the installed standalone"
icon="/usr/share/icons/hicolor/256x256/apps/$(sed -n 's/^Icon=//p' "$entry").png"
file -b "$icon" 2> /dev/null | grep -q "PNG image data, 256 x 256" || fail "no 256 x 256 PNG icon at $icon"

# Libraries the programs open at run time (X11's, JACK's) are named by the package's relations.
relations="$(dpkg-query -W -f='${Depends}, ${Recommends}, ${Suggests}' "$package" | tr ',|' '\n\n' | sed 's/(.*//; s/[[:space:]]//g' | grep .)"
multiarch="$(dpkg-architecture -qDEB_HOST_MULTIARCH 2> /dev/null || gcc -print-multiarch)"
# The CLAP plug-in where CLAP hosts look, with its one entry.
clap_plugin="/usr/lib/clap/Ossick Veltrane.clap"
nm -D --defined-only "$clap_plugin" 2> /dev/null | grep -qw clap_entry || fail "no CLAP plug-in with its entry at $clap_plugin"

for binary in /usr/bin/ossick-veltrane "$vst3_bundle"/Contents/*/*.so /usr/lib/lv2/Ossick\ Veltrane.lv2/*.so "$clap_plugin"; do
    [[ -f "$binary" ]] || continue
    needed="$(objdump -p "$binary" | awk '$1 == "NEEDED" { print $2 }')"
    for soname in $(strings -a "$binary" | grep -xE 'lib[A-Za-z0-9_+-]+\.so\.[0-9]+' | sort -u); do
        grep -qxF "$soname" <<< "$needed" && continue
        owners="$(dpkg -S "*/$multiarch/$soname" 2> /dev/null | cut -d: -f1 | tr ', ' '\n\n' | grep . | sort -u)"
        if [[ -z "$owners" ]]; then
            fail "$binary opens $soname, which no package on this machine provides"
            continue
        fi
        grep -qxFf <(echo "$owners") <<< "$relations" ||
            fail "$binary opens $soname (from $(paste -sd' ' <<< "$owners")), which the package neither depends on, recommends nor suggests"
    done
done

# --- Purged: every path it brought is gone, and what was there before stays. ---
if dpkg_as_root --purge "$package"; then
    installed=no
else
    fail "dpkg --purge failed"
fi
[[ "$(installed_status)" == not-installed || -z "$(installed_status)" ]] || fail "after the purge dpkg says $package is \"$(installed_status)\""
for path in "${paths[@]}"; do
    if printf '%s\n' "${existing[@]}" | grep -qxF -- "$path"; then
        [[ -d "$path" ]] || fail "the purge removed $path, which was there before"
    elif [[ -e "$path" || -L "$path" ]]; then
        fail "the purge left $path"
    fi
done

((status == 0)) && echo "ok: $(basename "$deb") packaged reproducibly, lintian-clean, installed where hosts look, purged"
exit "$status"
