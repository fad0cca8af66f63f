#!/bin/bash
# Bridge round trip: the time from a page's call to its answer, for a built-in
# operation, a dispatcher command and a database-reading task command, in the
# real application under its own Xvfb and session bus.
#   bench/bridge/run.sh [BUILD_DIR] [CALLS]     (defaults: build, 500)
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=${1:-build}
CALLS=${2:-500}
BIN=$(realpath -e "$BUILD/zentik-time-tracker" 2>/dev/null) || { echo "no executable at $BUILD/zentik-time-tracker" >&2; exit 1; }
for tool in Xvfb openbox dbus-run-session WebKitWebDriver node; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done
WORK=$(mktemp -d)
. "$HERE/../../tests/support/x_session.sh"
trap 'stop_x_session; rm -rf "$WORK"' EXIT
start_x_session 1280x800 || exit 1
cd "$WORK"
dbus-run-session -- node "$HERE/measure.mjs" "$BIN" "$CALLS" 2> >(grep -v -e "^dbus-daemon" -e "Failed to set fd limit" >&2)
