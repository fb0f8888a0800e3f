#!/usr/bin/env bash
# The standalone application starts in a window and quits cleanly when the window is closed,
# also when its settings file holds a damaged saved state.
# Usage: standalone_test.sh APP X11CTL   (run under xvfb-run -s -noreset)
set -u
app="$1"
ctl="$2"
name="Ossick Veltrane"

"$ctl" atoms || exit 1

# A home of its own, so the user's settings are never read or written.
home="$(mktemp -d)"
log="$home/app.log"
pid=
trap '[[ -n "$pid" ]] && kill -9 $pid 2> /dev/null; rm -rf "$home"' EXIT

# run_once LABEL: starts the application, waits for its window, closes it, checks the exit.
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

    "$ctl" close "$name"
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

run_once "fresh"

# The saved state is "<size>.<base64>"; sizes the text cannot hold must not be believed.
settings="$home/.config/$name.settings"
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
