#!/usr/bin/env bash
# The standalone application starts in a window and quits cleanly when the window is closed.
# Usage: standalone_test.sh APP X11CTL   (run under xvfb-run -s -noreset)
set -u
app="$1"
ctl="$2"
name="Ossick Veltrane"

"$ctl" atoms || exit 1
"$app" > /tmp/ossick-standalone.$$.log 2>&1 &
pid=$!
trap 'kill -9 $pid 2> /dev/null; rm -f /tmp/ossick-standalone.$$.log' EXIT

if ! "$ctl" wait "$name" 30; then
    cat /tmp/ossick-standalone.$$.log
    echo "FAIL: the window never appeared"
    exit 1
fi
sleep 1
if ! kill -0 $pid 2> /dev/null; then
    echo "FAIL: the application exited by itself"
    exit 1
fi

"$ctl" close "$name"
for _ in $(seq 1 100); do
    kill -0 $pid 2> /dev/null || break
    sleep 0.1
done
if kill -0 $pid 2> /dev/null; then
    echo "FAIL: still running 10 s after its window was closed"
    exit 1
fi
wait $pid
code=$?
if [[ $code -ne 0 ]]; then
    cat /tmp/ossick-standalone.$$.log
    echo "FAIL: exit code $code"
    exit 1
fi
echo "standalone: started, showed its window and quit cleanly"
