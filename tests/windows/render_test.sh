#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# ossick-render.exe under Wine: the same input rendered by the Linux renderer gives the same
# samples; Windows names (drive letters, non-ASCII letters, the \\?\ form, standard input) reach
# the right files; an existing output stays without --force; an interrupted or killed render
# leaves no half-written file; without --plugin it looks in Common Files\VST3.
# Usage: render_test.sh LINUX_BUILD RENDER.exe WINDOWS_BUNDLE WINEPREFIX
set -u
linux_build="$1" render_exe="$(realpath "$2")" windows_bundle="$3" prefix="$4"
linux_render="$linux_build/ossick-render"
linux_bundle="$linux_build/OssickVeltrane_artefacts/Release/VST3/Ossick Veltrane.vst3"
for needed in "$linux_render" "$linux_bundle" "$render_exe" "$windows_bundle" /usr/lib/wine/wine64; do
    [[ -e "$needed" ]] || { echo "FAIL: no $needed (build the Linux side first and configure OSSICK_LINUX_BUILD)"; exit 1; }
done
work="$(mktemp -d)"
# The bundle "installed" in the prefix's Common Files for one case; never left there.
installed="$prefix/drive_c/Program Files/Common Files/VST3/Ossick Veltrane.vst3"
trap 'rm -f "$installed"; rmdir "$(dirname "$installed")" 2> /dev/null; rm -rf "$work"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }
ok() { echo "ok: $*"; }

# Only Windows' own DLLs: the C++ and GCC runtimes are linked in.
system_dlls="advapi32 comctl32 comdlg32 dbghelp gdi32 imm32 kernel32 msvcrt ole32 oleaut32 rpcrt4 setupapi shell32 shlwapi user32 uxtheme version winmm wininet ws2_32"
imports="$(x86_64-w64-mingw32-objdump -p "$render_exe" | awk '/DLL Name:/ { print tolower($3) }' | sort -u)"
[[ -n "$imports" ]] || fail "no imports read from $render_exe"
for dll in $imports; do
    [[ " $system_dlls " == *" ${dll%.dll} "* ]] || fail "ossick-render.exe imports $dll, which is not part of Windows"
done
ok "imports only $(echo $imports)"

# Wine reads the command line in the locale's encoding; the Unix root is drive Z:.
export LC_ALL=C.UTF-8 WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
windows() { /usr/lib/wine/wine64 "$render_exe" "$@"; }
winpath() { local path="${1//\//\\}"; printf 'Z:%s' "$path"; }
bundle="$(winpath "$windows_bundle")"

# A quarter second of stereo noise, then silence. Its first frame's bytes are 13, 10, 26: read in
# text mode, standard input would lose the 13 and end at the 26.
python3 - "$work/in.wav" <<'PY'
import random, struct, sys, wave
random.seed(11)
frames = 12000
data = bytearray(b"\x0d\x0a\x1a\x00")
for i in range(1, frames):
    for channel in range(2):
        data += struct.pack("<h", int((random.random() - 0.5) * 0.8 * 32767) if i < frames // 2 else 0)
with wave.open(sys.argv[1], "wb") as out:
    out.setnchannels(2)
    out.setsampwidth(2)
    out.setframerate(48000)
    out.writeframes(bytes(data))
PY
render_args=(--float --tail 1 --quiet)

# The largest difference between two float WAV files' samples and the first frame where they differ.
compare() { # linux.wav windows.wav tolerance
    python3 - "$@" <<'PY'
import array, sys
def samples(path):
    data = open(path, "rb").read()
    start = data.index(b"data") + 8
    values = array.array("f")
    values.frombytes(data[start:start + (len(data) - start) // 4 * 4])
    return values
a, b = samples(sys.argv[1]), samples(sys.argv[2])
if len(a) != len(b):
    print("lengths %d and %d" % (len(a), len(b)))
    sys.exit(1)
largest = max((abs(x - y) for x, y in zip(a, b)), default=0.0)
first = next((i // 2 for i in range(len(a)) if a[i] != b[i]), None)
print("%d samples, largest difference %.3g, first differing frame %s" % (len(a), largest, first))
sys.exit(0 if largest <= float(sys.argv[3]) else 1)
PY
}

# Each mode against the Linux renderer: Apple and Principia to the bit; Orbital's double-precision
# sines come from each platform's C library (Wine's msvcrt, glibc), and their last bits, carried
# round the feedback network and through the wet path's DC blocker, stay within four steps of a
# 24-bit file (measured: 2.5e-7 at most, on a render peaking at 0.31).
modes=("Apple 0" "Principia 0" "Orbital 4.7683716e-7")
for row in "${modes[@]}"; do
    read -r mode tolerance <<< "$row"
    "$linux_render" "$work/in.wav" "$work/linux-$mode.wav" --plugin "$linux_bundle" "mode=$mode" "${render_args[@]}" ||
        { fail "the Linux renderer failed in $mode"; continue; }
    if ! windows "$(winpath "$work/in.wav")" "$(winpath "$work/windows-$mode.wav")" --plugin "$bundle" "mode=$mode" "${render_args[@]}"; then
        fail "ossick-render.exe failed in $mode"
    elif measured="$(compare "$work/linux-$mode.wav" "$work/windows-$mode.wav" "$tolerance")"; then
        ok "$mode as on Linux (at most $tolerance apart): $measured"
    else
        fail "$mode differs from the Linux render by more than $tolerance: $measured"
    fi
done
reference="$work/windows-Apple.wav"

# Names as Windows users write them, each rendered in Apple mode: what arrives must be the reference.
# Columns: case, working folder (under the work folder), INPUT, OUTPUT (Windows names); the input
# file is put where INPUT names it.
mkdir -p "$work/Café Ørsted ☕" "$work/takes"
cp "$work/in.wav" "$work/Café Ørsted ☕/Erste Aufnahme – ü.wav"
cp "$work/in.wav" "$work/takes/in.wav"
folder="$(winpath "$work")"
paths=(
    "a drive-letter name|.|$folder\\in.wav|$folder\\drive.wav"
    "spaces and letters beyond ASCII|.|$folder\\Café Ørsted ☕\\Erste Aufnahme – ü.wav|$folder\\Café Ørsted ☕\\Hall – Ørsted.wav"
    "relative, with / as separator|.|takes/in.wav|takes/relative.wav"
    "relative to the working folder, with ..|takes|..\\in.wav|..\\dotdot.wav"
    "the \\\\?\\ form of a long name|.|\\\\?\\$folder\\in.wav|\\\\?\\$folder\\long-form.wav"
)
for row in "${paths[@]}"; do
    IFS='|' read -r label cwd input output <<< "$row"
    result="$(cd "$work/$cwd" && windows "$input" "$output" --plugin "$bundle" mode=Apple "${render_args[@]}" 2>&1)"
    # Where OUTPUT lands, in Unix terms.
    written="$(cd "$work/$cwd" && realpath -m "$(echo "$output" | sed -e 's|^\\\\?\\||' -e 's|^Z:||' -e 's|\\|/|g')")"
    if [[ -n "$result" ]]; then
        fail "$label: $result"
    elif ! cmp -s "$written" "$reference"; then
        fail "$label: $written is not the reference render"
    else
        ok "$label"
    fi
done

# "-" reads standard input, in binary, from a pipe.
if cat "$work/in.wav" | windows - "$folder\\piped.wav" --plugin "$bundle" mode=Apple "${render_args[@]}" && cmp -s "$work/piped.wav" "$reference"; then
    ok "- reads a pipe: the same render as from the file"
else
    fail "- from a pipe does not give the file's render"
fi

# A plug-in bundle under a name beyond ASCII loads too.
mkdir -p "$work/Plug-ins für Jörg"
cp -r "$windows_bundle" "$work/Plug-ins für Jörg/"
if windows "$folder\\in.wav" "$folder\\moved-plugin.wav" --plugin "$folder\\Plug-ins für Jörg\\Ossick Veltrane.vst3" mode=Apple "${render_args[@]}" &&
        cmp -s "$work/moved-plugin.wav" "$reference"; then
    ok "a bundle in a folder named beyond ASCII loads"
else
    fail "the bundle in \"Plug-ins für Jörg\" did not render as the reference"
fi

# Refusals: exit status 2 and the reason, and nothing written. Columns: case, message, arguments.
echo "an older render" > "$work/kept.wav"
refusals=(
    "an existing OUTPUT without --force|kept.wav exists; add --force to replace it|$folder\\in.wav|$folder\\kept.wav"
    "a FLAC input|this build reads WAV and AIFF; FLAC is read by the Linux build|$folder\\in.flac|$folder\\from-flac.wav"
    "a FLAC output|this build writes WAV and AIFF; FLAC is written by the Linux build|$folder\\in.wav|$folder\\out.flac"
    "an OUTPUT in a missing folder|its folder does not exist|$folder\\in.wav|$folder\\missing\\out.wav"
)
"$linux_render" "$work/in.wav" "$work/in.flac" --plugin "$linux_bundle" --tail 0 --quiet
for row in "${refusals[@]}"; do
    IFS='|' read -r label message input output <<< "$row"
    windows "$input" "$output" --plugin "$bundle" --tail 0 > "$work/said" 2>&1
    code=$?
    result="$(tr -d '\r' < "$work/said")"
    if [[ "$code" != 2 || "$result" != *"$message"* ]]; then
        fail "$label: status $code, said: $result"
    else
        ok "$label: $message"
    fi
done
[[ "$(cat "$work/kept.wav")" == "an older render" ]] || fail "the existing output was changed"
if windows "$folder\\in.wav" "$folder\\kept.wav" --plugin "$bundle" mode=Apple --force "${render_args[@]}" && cmp -s "$work/kept.wav" "$reference"; then
    ok "--force replaces the existing output"
else
    fail "--force did not put the render in place of the existing output"
fi

# Without --plugin, the bundle in Common Files\VST3, as Windows hosts find it.
expected='C:\Program Files\Common Files\VST3\Ossick Veltrane.vst3'
rm -f "$installed"
said="$(windows "$folder\\in.wav" "$folder\\default.wav" --verbose --tail 0 2>&1 | tr -d '\r')"
[[ "$said" == *"no bundle at $expected"* ]] && ok "not installed: it looked in $expected" || fail "not installed, it said: $said"
mkdir -p "$(dirname "$installed")"
ln -s "$windows_bundle" "$installed"
said="$(windows "$folder\\in.wav" "$folder\\default.wav" --verbose --tail 0 2>&1 | tr -d '\r')"
[[ "$said" == *"using the plug-in at $expected"* && -f "$work/default.wav" ]] && ok "installed: it loaded $expected" || fail "installed, it said: $said"
rm -f "$installed"

# Interrupted mid-render (a ten-minute tail): Ctrl-C, which Wine delivers as SIGINT, and a kill that
# gives the program no say, as taskkill /F does. Neither leaves the half-written file nor an output.
interrupt() { # signal, expected status
    local pid partial="" waited code
    # Started here rather than through windows(), so that $! is the Windows program itself.
    /usr/lib/wine/wine64 "$render_exe" "$folder\\in.wav" "$folder\\stopped.wav" --plugin "$bundle" --tail 600 --quiet &
    pid=$!
    for ((waited = 0; waited < 200; ++waited)); do
        partial="$(compgen -G "$work/stopped.wav.*.partial")" && break
        sleep 0.05
    done
    [[ -n "$partial" ]] || { fail "kill -$1: no half-written file appeared"; kill -KILL "$pid"; wait "$pid"; return; }
    kill "-$1" "$pid"
    wait "$pid" 2> /dev/null # not the shell's own word on the killed job
    code=$?
    # Wine's server closes a killed program's files after it has gone.
    for ((waited = 0; waited < 100; ++waited)); do
        compgen -G "$work/stopped.wav*" > /dev/null || break
        sleep 0.05
    done
    if [[ "$code" != "$2" ]]; then
        fail "kill -$1: status $code, not $2"
    elif compgen -G "$work/stopped.wav*" > /dev/null; then
        fail "kill -$1 left $(cd "$work" && echo stopped.wav*)"
    else
        ok "kill -$1 mid-render: status $code, nothing left"
    fi
}
interrupt INT $((0xC000013A & 0xff)) # STATUS_CONTROL_C_EXIT, as Windows ends a program on Ctrl-C
interrupt KILL 137
exit $status
