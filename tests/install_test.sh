#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The install and uninstall scripts on a fake build: where the files go, the PATH advice, and what
# uninstalling removes and keeps. Usage: install_test.sh REPO
set -u
repo="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
status=0
fail() {
    echo "FAIL: $*"
    status=1
}

build="$work/build"
art="$build/OssickVeltrane_artefacts/Release"
mkdir -p "$art/VST3/Ossick Veltrane.vst3/Contents" "$art/LV2/Ossick Veltrane.lv2" "$art/CLAP" "$art/Standalone" "$work/home"
echo module > "$art/VST3/Ossick Veltrane.vst3/Contents/module"
echo lv2 > "$art/LV2/Ossick Veltrane.lv2/manifest.ttl"
echo clap > "$art/CLAP/Ossick Veltrane.clap"
echo standalone > "$art/Standalone/Ossick Veltrane"
echo render > "$build/ossick-render"
mkdir -p "$build/presets/vst3"
mapfile -t presets < <(bash -c 'source "$1/scripts/common.sh" && factory_preset_names' _ "$repo")
((${#presets[@]} >= 12)) || fail "the table lists ${#presets[@]} presets"
for name in "${presets[@]}"; do
    echo "$name" > "$build/presets/vst3/$name.vstpreset"
done
preset_dir=".vst3/presets/Brelloc Audio/Ossick Veltrane"

# run HOME PATH SCRIPT ARGS...: a script as a user with that home and PATH, sudo's trace removed.
run() {
    local home="$1" path="$2"
    shift 2
    env -u SUDO_USER -u VST3_PATH -u LV2_INSTALL_PATH -u CLAP_PATH -u OSSICK_BIN_DIR HOME="$home" PATH="$path" bash "$@" 2>&1
}

home="$work/home"
out="$(run "$home" /usr/bin:/bin "$repo/scripts/install-files.sh" "$build")" || fail "install failed: $out"
for f in ".vst3/Ossick Veltrane.vst3/Contents/module" ".lv2/Ossick Veltrane.lv2/manifest.ttl" ".clap/Ossick Veltrane.clap" .local/bin/ossick-veltrane .local/bin/ossick-render; do
    [[ -f "$home/$f" ]] || fail "not installed: ~/$f"
done
for name in "${presets[@]}"; do
    [[ -f "$home/$preset_dir/$name.vstpreset" ]] || fail "not installed: ~/$preset_dir/$name.vstpreset"
done
[[ -x "$home/.local/bin/ossick-render" ]] || fail "ossick-render is not executable"
grep -q "is not on your PATH" <<< "$out" || fail "no PATH advice when ~/.local/bin is missing from PATH: $out"
out="$(run "$home" "$home/.local/bin:/usr/bin:/bin" "$repo/scripts/install-files.sh" "$build")" || fail "second install failed: $out"
grep -q "is on your PATH" <<< "$out" || fail "does not say ~/.local/bin is on the PATH: $out"

# The same settings a user can give move every destination.
custom="$work/custom"
out="$(env VST3_PATH="$custom/vst3" LV2_INSTALL_PATH="$custom/lv2" CLAP_PATH="$custom/clap" OSSICK_BIN_DIR="$custom/bin" HOME="$work/other" PATH=/usr/bin:/bin \
    bash "$repo/scripts/install-files.sh" "$build" 2>&1)" || fail "install with settings failed: $out"
for f in "vst3/Ossick Veltrane.vst3" "lv2/Ossick Veltrane.lv2" "clap/Ossick Veltrane.clap" bin/ossick-render "vst3/presets/Brelloc Audio/Ossick Veltrane/Comet.vstpreset"; do
    [[ -e "$custom/$f" ]] || fail "VST3_PATH, LV2_INSTALL_PATH, CLAP_PATH or OSSICK_BIN_DIR not followed: no $custom/$f"
done

# Uninstalling keeps the standalone's settings unless asked, and a preset the user saved beside ours.
mkdir -p "$home/.config"
echo state > "$home/.config/Ossick Veltrane.settings"
echo mine > "$home/$preset_dir/My Own.vstpreset"
out="$(run "$home" /usr/bin:/bin "$repo/scripts/uninstall.sh")" || fail "uninstall failed: $out"
for f in ".vst3/Ossick Veltrane.vst3" ".lv2/Ossick Veltrane.lv2" ".clap/Ossick Veltrane.clap" .local/bin/ossick-veltrane .local/bin/ossick-render "$preset_dir/Comet.vstpreset"; do
    [[ ! -e "$home/$f" ]] || fail "uninstall left ~/$f"
done
[[ "$(cat "$home/$preset_dir/My Own.vstpreset" 2> /dev/null)" == mine ]] || fail "uninstall removed a preset the user saved"
rm "$home/$preset_dir/My Own.vstpreset"
out="$(run "$home" /usr/bin:/bin "$repo/scripts/uninstall.sh")" || fail "uninstall again failed: $out"
[[ ! -e "$home/.vst3/presets/Brelloc Audio" ]] || fail "uninstall left the empty preset folders"
[[ -f "$home/.config/Ossick Veltrane.settings" ]] || fail "uninstall removed the settings without --settings"
out="$(run "$home" /usr/bin:/bin "$repo/scripts/uninstall.sh" --settings)" || fail "uninstall --settings failed: $out"
[[ ! -e "$home/.config/Ossick Veltrane.settings" ]] || fail "uninstall --settings kept the settings"
run "$home" /usr/bin:/bin "$repo/scripts/uninstall.sh" --bogus > /dev/null && fail "uninstall accepted an unknown option"

# Fetching JUCE never deletes a folder it did not make, such as the user's own JUCE checkout.
mkdir -p "$work/my-juce"
echo mine > "$work/my-juce/CMakeLists.txt"
out="$(JUCE_SOURCE_DIR="$work/my-juce" bash "$repo/scripts/fetch-juce.sh" 2>&1)" && fail "fetch-juce.sh took over a folder it did not make: $out"
grep -q "this script did not make it" <<< "$out" || fail "fetch-juce.sh did not say why it stopped: $out"
[[ "$(cat "$work/my-juce/CMakeLists.txt" 2> /dev/null)" == mine ]] || fail "fetch-juce.sh changed a folder it did not make"

# Through sudo: the user's folders, owned by the user, and never through a link that root would
# follow into a folder of root's. A private mount namespace shows getent a user of our own.
if [[ $(id -u) -eq 0 ]]; then
    user_home="$work/user-home"
    root_folder="$work/roots"
    mkdir -p "$user_home" "$root_folder/Ossick Veltrane.vst3"
    echo "root's own" > "$root_folder/Ossick Veltrane.vst3/keep"
    chown 54321:54321 "$user_home"
    { cat /etc/passwd; echo "ossick-test:x:54321:54321::$user_home:/bin/sh"; } > "$work/passwd"
    as_sudo() { # script args...
        unshare --mount -- bash -c 'mount --bind "$0" /etc/passwd && shift && exec env -u VST3_PATH -u LV2_INSTALL_PATH -u CLAP_PATH -u OSSICK_BIN_DIR \
            SUDO_USER=ossick-test HOME=/root PATH=/usr/bin:/bin bash "$@"' "$work/passwd" _ "$@" 2>&1
    }
    out="$(as_sudo "$repo/scripts/install-files.sh" "$build")" || fail "install through sudo failed: $out"
    for f in ".vst3/Ossick Veltrane.vst3/Contents/module" .local/bin/ossick-render .local; do
        [[ "$(stat -c %u "$user_home/$f" 2> /dev/null)" == 54321 ]] || fail "through sudo, ~/$f is not the user's"
    done
    # A linked ~/.config is none of the installer's business; removing the settings through it is.
    echo "root's settings" > "$root_folder/Ossick Veltrane.settings"
    ln -s "$root_folder" "$user_home/.config"
    out="$(as_sudo "$repo/scripts/install-files.sh" "$build")" || fail "install through sudo refused a linked ~/.config it never writes to: $out"
    out="$(as_sudo "$repo/scripts/uninstall.sh" --settings)" && fail "uninstall --settings through sudo followed a linked ~/.config: $out"
    [[ -f "$root_folder/Ossick Veltrane.settings" ]] || fail "uninstall --settings through sudo removed a file behind a link"
    rm "$user_home/.config"
    rm -rf "$user_home/.vst3"
    ln -s "$root_folder" "$user_home/.vst3"
    for script in "install-files.sh $build" uninstall.sh; do
        # shellcheck disable=SC2086 # the script and its argument
        out="$(as_sudo "$repo/scripts/"$script)" && fail "$script through sudo followed a link in the user's home: $out"
        grep -q "is a symbolic link" <<< "$out" || fail "$script did not say why it stopped: $out"
        [[ "$(cat "$root_folder/Ossick Veltrane.vst3/keep" 2> /dev/null)" == "root's own" && "$(stat -c %u "$root_folder")" == 0 ]] ||
            fail "$script through sudo changed root's folder behind a link"
    done
else
    echo "note: not root, so the sudo cases were not run"
fi

((status == 0)) && echo "ok: install and uninstall"
exit "$status"
