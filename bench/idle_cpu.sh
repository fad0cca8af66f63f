#!/bin/bash
# Idle CPU of the running application: main window open, a running timer
# whose tray label shows seconds (so the label changes every second), the tray
# item registered with a fake StatusNotifierWatcher, all under Xvfb + openbox
# and a private session bus. Reports the CPU time of the application and all
# its child processes (WebKit web and network processes) over the window.
#   bench/idle_cpu.sh [BUILD_DIR] [SECONDS]     (defaults: build, 60)
# Target: at most 0.5 % of one core.
# IDLE_FLOOR=1 (or web) measures instead the floor of this stack the same way:
# a bare WebKitGTK window (bench/idle_floor.cpp) whose page steps a clock once
# a second; IDLE_FLOOR=label a bare GTK window whose GtkLabel a GLib timer
# steps once a second (the floor of a tray label counting seconds);
# IDLE_FLOOR=web-hidden the bare WebKitGTK window hidden after its page loaded.
# IDLE_STATE=hidden|minimized (with IDLE_DIRECT=1) hides or minimizes the main
# window before the measured time (see idle_cpu.mjs).
# IDLE_THREADS=1 also lists each thread's CPU ticks and wake-ups per second;
# the total of wake-ups per second is always printed.
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/.." && pwd)
BUILD=${1:-build}
SECS=${2:-60}
BIN=$(realpath -e "$BUILD/zentik-time-tracker") || exit 1
export IDLE_TOOLS=$(dirname "$BIN")
for tool in Xvfb openbox dbus-run-session WebKitWebDriver node gdbus; do
    command -v "$tool" >/dev/null || { echo "idle_cpu: $tool is not installed" >&2; exit 1; }
done
WORK=$(mktemp -d)
. "$ROOT/tests/support/x_session.sh"
trap 'stop_x_session; rm -rf "$WORK"' EXIT
start_x_session 1280x800 || exit 1
cd "$WORK"
if [ -n "${IDLE_FLOOR:-}" ]; then
    # Built once per version of its source.
    BIN=${TMPDIR:-/tmp}/zentik-idle-floor-$(sha1sum "$HERE/idle_floor.cpp" | cut -c1-12)
    if [ ! -x "$BIN" ]; then
        g++ -std=c++20 -O2 "$HERE/idle_floor.cpp" -o "$BIN.$$" $(pkg-config --cflags --libs webkit2gtk-4.1) &&
            mv "$BIN.$$" "$BIN" || { echo "idle_cpu: idle_floor does not build" >&2; exit 1; }
    fi
    export IDLE_DIRECT=1
    unset IDLE_SEED_TIMER IDLE_STATE
    case "$IDLE_FLOOR" in
    label) export IDLE_ARGS=label ;;
    web-hidden) export IDLE_ARGS=hidden ;;
    esac
fi
dbus-run-session -- node "$HERE/idle_cpu.mjs" "$BIN" "$SECS" 2> >(grep -v -e "^dbus-daemon" -e "Failed to set fd limit" >&2)
