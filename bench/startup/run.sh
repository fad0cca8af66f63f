#!/bin/bash
# Start-up benchmark: cold start to first paint and memory (PSS summed over the
# process and its WebKit helpers, from /proc/PID/smaps_rollup) of the
# application's main window beside a bare WebKitGTK window that loads an empty
# page from a custom scheme. The application is measured with all four of its
# windows open. Runs under its own Xvfb and session bus.
#   bench/startup/run.sh [BUILD_DIR] [RUNS]     (defaults: build, 5)
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=${1:-build}
RUNS=${2:-5}
APP=$(realpath -e "$BUILD/zentik-time-tracker") || { echo "no $BUILD/zentik-time-tracker" >&2; exit 1; }

if [ -z "${ZENTIK_BENCH_INNER:-}" ]; then
    WORK=$(mktemp -d)
    trap 'kill $XVFB_PID 2>/dev/null; rm -rf "$WORK"' EXIT
    g++ -std=c++20 -O2 "$HERE/bare_window.cpp" -o "$WORK/bare_window" $(pkg-config --cflags --libs webkit2gtk-4.1) ||
        { echo "bare_window does not build" >&2; exit 1; }
    exec 3>"$WORK/display"
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
    XVFB_PID=$!
    exec 3>&-
    for _ in $(seq 100); do [ -s "$WORK/display" ] && break; sleep 0.1; done
    export DISPLAY=":$(head -n1 "$WORK/display")" NO_AT_BRIDGE=1 HOME="$WORK/home" XDG_RUNTIME_DIR="$WORK/run"
    export XDG_DATA_HOME="$WORK/data" XDG_CACHE_HOME="$WORK/cache" XDG_CONFIG_HOME="$WORK/config"
    mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
    ZENTIK_BENCH_INNER="$WORK" dbus-run-session -- bash ${ZENTIK_BENCH_TRACE:+-x} "$0" "$BUILD" "$RUNS" 2> >(grep -v -e "^dbus-daemon" >&2)
    exit $?
fi

WORK=$ZENTIK_BENCH_INNER

descendants() {
    local pid=$1 child
    echo "$pid"
    for child in $(cat /proc/"$pid"/task/*/children 2>/dev/null); do descendants "$child"; done
}

pss_kb() {
    local total=0 pid kb
    for pid in $(descendants "$1"); do
        kb=$(awk '/^Pss:/ {print $2}' /proc/"$pid"/smaps_rollup 2>/dev/null)
        total=$((total + ${kb:-0}))
    done
    echo "$total"
}

# wait_for_lines LOG COUNT: until LOG holds COUNT "paint" lines (60 s at most).
wait_for_lines() {
    for _ in $(seq 3000); do
        [ "$(grep -c '^paint ' "$1" 2>/dev/null)" -ge "$2" ] && return 0
        sleep 0.02
    done
    return 1
}

# measure NAME WINDOWS CMD...: prints "first_paint_ms pss_kb".
measure() {
    local name=$1 windows=$2 log="$WORK/$1.log" t0 pid painted
    shift 2
    t0=$(date +%s%N)
    "$@" >"$log" 2>/dev/null &
    pid=$!
    if ! wait_for_lines "$log" "$windows"; then
        echo "$name: no paint" >&2
        kill "$pid"; wait "$pid" 2>/dev/null || true
        return 1
    fi
    painted=$(awk '$2 == "main" {print $3; exit}' "$log")
    sleep 1.5
    echo "$(( (painted - t0) / 1000000 )) $(pss_kb "$pid")"
    kill "$pid"; wait "$pid" 2>/dev/null || true
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

# One unmeasured run each: the application creates its database, and both
# load their libraries into the page cache.
measure bare 1 "$WORK/bare_window" >/dev/null
ZENTIK_STARTUP_PROBE=all-windows measure app 4 "$APP" >/dev/null

: >"$WORK/bare.txt"; : >"$WORK/app.txt"
for i in $(seq "$RUNS"); do
    measure bare 1 "$WORK/bare_window" >>"$WORK/bare.txt" || exit 1
    ZENTIK_STARTUP_PROBE=all-windows measure app 4 "$APP" >>"$WORK/app.txt" || exit 1
    echo "run $i: bare $(tail -n1 "$WORK/bare.txt")  app $(tail -n1 "$WORK/app.txt")  (first paint ms, PSS kB)"
done

bare_paint=$(cut -d' ' -f1 "$WORK/bare.txt" | median)
app_paint=$(cut -d' ' -f1 "$WORK/app.txt" | median)
bare_pss=$(cut -d' ' -f2 "$WORK/bare.txt" | median)
app_pss=$(cut -d' ' -f2 "$WORK/app.txt" | median)
echo "first paint median: bare ${bare_paint} ms, app ${app_paint} ms, ratio $(awk -v a="$app_paint" -v b="$bare_paint" 'BEGIN {printf "%.2f", a / b}') (target <= 1.15)"
echo "PSS median: bare $((bare_pss / 1024)) MiB, app with four windows $((app_pss / 1024)) MiB, ratio $(awk -v a="$app_pss" -v b="$bare_pss" 'BEGIN {printf "%.2f", a / b}') (target <= 1.3)"
