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
XVFB_PID=
WM_PID=
cleanup() {
    [ -n "$WM_PID" ] && kill "$WM_PID" 2>/dev/null
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT

exec 3>"$WORK/display"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
XVFB_PID=$!
exec 3>&-
for _ in $(seq 100); do
    [ -s "$WORK/display" ] && break
    sleep 0.1
done
[ -s "$WORK/display" ] || { echo "Xvfb did not start: $(cat "$WORK/xvfb.log")" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$WORK/display")"

openbox --sm-disable >"$WORK/openbox.log" 2>&1 &
WM_PID=$!
for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.1
done

export HOME="$WORK/home" XDG_RUNTIME_DIR="$WORK/run" NO_AT_BRIDGE=1
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
cd "$WORK"
dbus-run-session -- bash -c '
    printf screenshots | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null 2>&1
    exec node "$0" "$1" "$2" "$3"
' "$HERE/shoot.mjs" "$BIN" "$OUT" "$WORK" 2> >(grep -v -e "^dbus-daemon" -e "Failed to set fd limit" >&2)
