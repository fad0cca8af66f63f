#!/bin/bash
# End-to-end tests of the desktop application: builds nothing, starts Xvfb,
# openbox and a private session bus with an unlocked keyring, then drives the
# binary through WebKitWebDriver.
#   tests/e2e_gui/run.sh [BUILD_DIR]    (default: build)
# The last line is "N passed, N failed"; the exit status is non-zero on failure.
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=${1:-build}
BIN=$(realpath -e "$BUILD/zentik-time-tracker" 2>/dev/null)

fail_setup() {
    echo "e2e_gui: $1" >&2
    echo "0 passed, 1 failed"
    exit 1
}

[ -n "$BIN" ] && [ -x "$BIN" ] || fail_setup "no executable at $BUILD/zentik-time-tracker"
for tool in Xvfb openbox dbus-run-session WebKitWebDriver node xdotool xprop sqlite3 gnome-keyring-daemon; do
    command -v "$tool" >/dev/null || fail_setup "$tool is not installed"
done

WORK=$(mktemp -d)
XVFB_PID=
WM_PID=
cleanup() {
    [ -n "$WM_PID" ] && kill "$WM_PID" 2>/dev/null
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT

# A display of our own: Xvfb picks a free number and writes it to fd 3.
exec 3>"$WORK/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
XVFB_PID=$!
exec 3>&-
for _ in $(seq 100); do
    [ -s "$WORK/display" ] && break
    sleep 0.1
done
[ -s "$WORK/display" ] || fail_setup "Xvfb did not start: $(cat "$WORK/xvfb.log")"
export DISPLAY=":$(head -n1 "$WORK/display")"

# A window manager, so that focus and keep-above can be seen.
openbox --sm-disable >"$WORK/openbox.log" 2>&1 &
WM_PID=$!
for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.1
done

export HOME="$WORK/home" XDG_RUNTIME_DIR="$WORK/run" NO_AT_BRIDGE=1
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

# Whatever the application writes relative to its working directory lands here.
cd "$WORK"
dbus-run-session -- bash -c '
    printf e2e | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null 2>&1
    exec node "$0" "$1"
' "$HERE/e2e.mjs" "$BIN" 2> >(grep -v -e "^dbus-daemon" -e "Failed to set fd limit" >&2)
status=$?
exit $status
