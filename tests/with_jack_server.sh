#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Runs a command beside a JACK server of its own, as a musician's machine has one running: the
# dummy back-end (no sound card needed), under a name no other server uses, stopped afterwards.
# The command finds the server through JACK_DEFAULT_SERVER, and OSSICK_TEST_JACK_SERVER says
# that one is running.
# Usage: with_jack_server.sh COMMAND [ARGS...]
set -u
if ! command -v jackd > /dev/null || ! command -v jack_wait > /dev/null; then
    echo "FAIL: jackd and jack_wait are missing (Debian's jackd2)"
    exit 1
fi
export JACK_DEFAULT_SERVER="ossick-test-$$"
export OSSICK_TEST_JACK_SERVER="$JACK_DEFAULT_SERVER"
log="$(mktemp)"
jackd --no-realtime --name "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 > "$log" 2>&1 &
server=$!
trap 'kill $server 2> /dev/null; wait $server 2> /dev/null; rm -f "$log"' EXIT
if ! jack_wait --wait --timeout 10 > /dev/null 2>&1; then
    cat "$log"
    echo "FAIL: the JACK server $JACK_DEFAULT_SERVER did not start"
    exit 1
fi
"$@"
