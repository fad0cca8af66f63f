#!/bin/bash
# Work Logs tab benchmark: from the tab's mount to the first paint after its
# data arrived, for a heavy day (60 worklogs) and for a 30-day breakdown over
# 2,000 worklogs. Runs the real application under its own Xvfb, openbox and
# session bus, drives it through WebKitWebDriver and prints medians with min
# and max.
#   bench/worklogs_view/run.sh [BUILD_DIR] [RUNS]     (defaults: build, 9)
set -eu
HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=${1:-build}
RUNS=${2:-9}
BIN=$(realpath -e "$BUILD/zentik-time-tracker" 2>/dev/null) || { echo "no executable at $BUILD/zentik-time-tracker" >&2; exit 1; }
for tool in Xvfb openbox dbus-run-session WebKitWebDriver node xprop; do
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
dbus-run-session -- node "$HERE/bench.mjs" "$BIN" "$WORK" "$RUNS" 2> >(grep -v -e "^dbus-daemon" -e "Failed to set fd limit" >&2)
