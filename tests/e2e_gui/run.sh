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
# The project's own Node toolchain, when the machine's is missing or too old.
. "$HERE/../../scripts/node_path.sh" "$(realpath -m "$BUILD")"
. "$HERE/../../scripts/node_path.sh"

fail_setup() {
    echo "e2e_gui: $1" >&2
    echo "0 passed, 1 failed"
    exit 1
}

[ -n "$BIN" ] && [ -x "$BIN" ] || fail_setup "no executable at $BUILD/zentik-time-tracker"
for tool in Xvfb openbox dbus-run-session WebKitWebDriver node xdotool xprop sqlite3 gnome-keyring-daemon import; do
    command -v "$tool" >/dev/null || fail_setup "$tool is not installed"
done

WORK=$(mktemp -d)
. "$HERE/../support/x_session.sh"
cleanup() {
    stop_x_session
    rm -rf "$WORK"
}
trap cleanup EXIT
start_x_session 1280x800 || fail_setup "no X display"

# Whatever the application writes relative to its working directory lands here.
cd "$WORK"
dbus-run-session -- bash -c '
    printf e2e | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null 2>&1
    exec node "$0" "$1"
' "$HERE/e2e.mjs" "$BIN" 2> >(grep -v -e "^dbus-daemon" -e "Failed to set fd limit" >&2)
status=$?
exit $status
