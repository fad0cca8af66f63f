#!/bin/bash
# Screenshots of the real application for review: the main window and every
# section of the settings window, in the light and the dark theme. Runs the
# binary under its own Xvfb, openbox and session bus, drives it through
# WebKitWebDriver, and writes PNG files.
#   tests/screenshots/make.sh [BUILD_DIR] [OUT_DIR]
#   (defaults: build and BUILD_DIR/screenshots)
set -eu
HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=${1:-build}
BIN=$(realpath -e "$BUILD/zentik-time-tracker" 2>/dev/null) || { echo "no executable at $BUILD/zentik-time-tracker" >&2; exit 1; }
OUT=$(realpath -m "${2:-$BUILD/screenshots}")
for tool in Xvfb openbox dbus-run-session WebKitWebDriver node xdotool import xprop; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done
mkdir -p "$OUT"

WORK=$(mktemp -d)
. "$HERE/../support/x_session.sh"
cleanup() {
    stop_x_session
    rm -rf "$WORK"
}
trap cleanup EXIT
start_x_session 1920x1200 || exit 1
cd "$WORK"
dbus-run-session -- bash -c '
    printf screenshots | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null 2>&1
    node "$0" "$1" "$2" "$3" && exec node "$(dirname "$0")/calendar_shots.mjs" "$1" "$2" "$3"
' "$HERE/shoot.mjs" "$BIN" "$OUT" "$WORK" 2> >(grep -v -e "^dbus-daemon" -e "Failed to set fd limit" >&2)
