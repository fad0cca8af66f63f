#!/bin/bash
# Calendar window benchmark: a week with 150 meetings and 200 worklogs, from
# opening the window to the painted timeline. Prints, per run and as medians,
# the time from the page's start to the arrival of the data and from the
# arrival to the first frame that shows it (target: under 300 ms).
# Runs under its own Xvfb and session bus.
#   bench/calendar_window/run.sh [BUILD_DIR] [RUNS]     (defaults: build, 7)
set -eu
HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=${1:-build}
RUNS=${2:-7}
BIN=$(realpath -e "$BUILD/zentik-time-tracker") || { echo "no $BUILD/zentik-time-tracker" >&2; exit 1; }
WORK=$(mktemp -d)
. "$HERE/../../tests/support/x_session.sh"
trap 'stop_x_session; rm -rf "$WORK"' EXIT
start_x_session 1600x1000 || exit 1
dbus-run-session -- bash -c '
    printf bench | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null 2>&1
    exec node "$0" "$1" "$2" "$3"
' "$HERE/bench.mjs" "$BIN" "$WORK" "$RUNS" 2> >(grep -v -e "^dbus-daemon" -e "Failed to set fd limit" >&2)
