#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The standalone application starts in a window and quits cleanly when the window is closed,
# also when its settings file holds a damaged saved state, and saves its state and quits cleanly
# on INT, TERM and HUP as on a close; beside a JACK server (with_jack_server.sh) it plays through it.
# Usage: standalone_test.sh APP X11CTL   (run under xvfb-run -s -noreset)
set -u
app="$1"
ctl="$2"
name="Ossick Veltrane"

"$ctl" atoms || exit 1

# The window search must survive windows that vanish while it reads their names.
"$ctl" churn 4 &
churn=$!
for _ in $(seq 1 10); do
    out="$("$ctl" wait "no window by this name" 0.3 2>&1)"
    if [[ $? -ne 1 || "$out" != *"no window"* ]]; then
        echo "$out"
        echo "FAIL: the window search broke while other windows came and went"
        exit 1
    fi
done
wait $churn

# Without a JACK server of the test's own, one that no server uses: a musician's own server is
# never joined, and the run is the same whether JACK is running on the machine or not.
export JACK_DEFAULT_SERVER="${OSSICK_TEST_JACK_SERVER:-ossick-no-server-$$}"

# A home of its own, so the user's settings are never read or written.
home="$(mktemp -d)"
log="$home/app.log"
pid=
trap '[[ -n "$pid" ]] && kill -9 $pid 2> /dev/null; rm -rf "$home"' EXIT

# Whether the process has an audio device open, asked of the system rather than guessed from
# what hardware there is: a sound card's PCM device among its files, a JACK server's shared memory
# in its memory map (mapped only once a server has taken it as a client), or an ALSA plug-in to a
# sound server (PulseAudio, PipeWire) in its map while such a server is running (looking for
# devices loads the plug-ins whether or not a server answers).
device_open() { # pid
    ls -l "/proc/$1/fd" 2> /dev/null | grep -q '/dev/snd/pcm' && return 0
    grep -q '/dev/shm/jack' "/proc/$1/maps" 2> /dev/null && return 0
    local runtime="${XDG_RUNTIME_DIR:-/run/user/$(id -u)}"
    [[ -S "$runtime/pulse/native" || -S "$runtime/pipewire-0" ]] \
        && grep -q -e 'libasound_module_pcm_pulse' -e 'libasound_module_pcm_pipewire' "/proc/$1/maps" 2> /dev/null
}

# run_once LABEL [SIGNAL]: starts the application, waits for its window, closes it (or sends it
# the signal), checks the exit. opened says whether it had an audio device open meanwhile.
opened=no
run_once() {
    HOME="$home" "$app" > "$log" 2>&1 &
    pid=$!

    if ! "$ctl" wait "$name" 30; then
        cat "$log"
        echo "FAIL ($1): the window never appeared"
        exit 1
    fi
    sleep 1
    if ! kill -0 $pid 2> /dev/null; then
        echo "FAIL ($1): the application exited by itself"
        exit 1
    fi
    opened=no
    device_open $pid && opened=yes
    jack_ports=
    [[ -z "${OSSICK_TEST_JACK_SERVER:-}" ]] || jack_ports="$(jack_lsp 2> /dev/null)"

    if [[ -n "${2:-}" ]]; then
        kill "-$2" $pid
    else
        "$ctl" close "$name"
    fi
    for _ in $(seq 1 100); do
        kill -0 $pid 2> /dev/null || break
        sleep 0.1
    done
    if kill -0 $pid 2> /dev/null; then
        echo "FAIL ($1): still running 10 s after its window was closed"
        exit 1
    fi
    wait $pid
    local code=$?
    pid=
    if [[ $code -ne 0 ]]; then
        cat "$log"
        echo "FAIL ($1): exit code $code"
        exit 1
    fi
    echo "standalone ($1): started, showed its window and quit cleanly"
}

settings="$home/.config/$name.settings"

# A logout, a kill or a closed terminal saves the state as closing the window does.
for signal in TERM HUP INT; do
    rm -f "$settings"
    run_once "SIG$signal" "$signal"
    if ! grep -q 'name="filterState"' "$settings" 2> /dev/null; then
        echo "FAIL (SIG$signal): no saved state in $settings"
        exit 1
    fi
done
rm -f "$settings"

run_once "fresh"
# Without an audio device the window opens all the same, and the user is told why nothing is
# heard; with one (a sound card, a JACK server) nothing of the kind is said.
if [[ $opened == no ]] && ! grep -q "no audio device could be opened" "$log"; then
    cat "$log"
    echo "FAIL: no audio device was opened and it did not say so"
    exit 1
fi
if [[ $opened == yes ]] && grep -q "no audio device could be opened" "$log"; then
    cat "$log"
    echo "FAIL: it had an audio device open but said it could not open one"
    exit 1
fi
echo "standalone: an audio device open: $opened"
# Beside a running JACK server it plays through it: its ports are there.
if [[ -n "${OSSICK_TEST_JACK_SERVER:-}" ]]; then
    if [[ $opened == no || "$jack_ports" != *"$name:out_1"* || "$jack_ports" != *"$name:out_2"* ]]; then
        cat "$log"
        echo "FAIL: a JACK server was running, but the application did not play through it; its ports: $jack_ports"
        exit 1
    fi
    echo "standalone: played through the JACK server $OSSICK_TEST_JACK_SERVER"
fi

# The saved state is "<size>.<base64>"; sizes the text cannot hold must not be believed.
if [[ ! -f "$settings" ]]; then
    echo "FAIL: no settings file at $settings after the first run"
    exit 1
fi
for state in "-1.ABCD" "2147483647.ABCD" "999999999999." "4096.Q"; do
    mkdir -p "$(dirname "$settings")"
    cat > "$settings" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="filterState" val="$state"/>
</PROPERTIES>
XML
    run_once "settings state $state"
done

# The settings are read and written only as a regular file: with a pipe or a folder in its place
# the application starts with the defaults, says why, and leaves the thing as it was.
for kind in pipe folder; do
    rm -rf "$settings"
    mkdir -p "$(dirname "$settings")"
    if [[ $kind == pipe ]]; then mkfifo "$settings"; else mkdir "$settings"; fi
    run_once "settings file is a $kind"
    if ! grep -q "is a $kind, not a regular file; starting with the default settings, which will not be saved" "$log"; then
        cat "$log"
        echo "FAIL (settings file is a $kind): it did not say why the settings were left alone"
        exit 1
    fi
    if [[ $kind == pipe && ! -p "$settings" ]] || [[ $kind == folder && (! -d "$settings" || -n "$(ls -A "$settings")") ]]; then
        echo "FAIL (settings file is a $kind): the $kind was replaced or written into"
        exit 1
    fi
done
