#!/bin/bash
# Tasks tab benchmark: with 500 issues from the fake Jira, how long the Tasks
# tab takes from mount to a painted list, and from the search's answer to the
# painted list, in the real application under its own Xvfb and session bus.
# Prints medians with min and max over RUNS rounds.
#   bench/tasks_tab/run.sh [BUILD_DIR] [RUNS]     (defaults: build, 7)
set -eu
HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=${1:-build}
RUNS=${2:-7}
BIN=$(realpath -e "$BUILD/zentik-time-tracker" 2>/dev/null) || { echo "no executable at $BUILD/zentik-time-tracker" >&2; exit 1; }
for tool in Xvfb openbox dbus-run-session WebKitWebDriver node gnome-keyring-daemon; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done

WORK=$(mktemp -d)
. "$HERE/../../tests/support/x_session.sh"
cleanup() {
    stop_x_session
    rm -rf "$WORK"
}
trap cleanup EXIT
start_x_session 1280x800 || exit 1
cd "$WORK"
dbus-run-session -- bash -c '
    printf bench | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null 2>&1
    exec node "$0" "$1" "$2" "$3"
' "$HERE/measure.mjs" "$BIN" "$WORK" "$RUNS" 2> >(grep -v -e "^dbus-daemon" -e "Failed to set fd limit" >&2)
