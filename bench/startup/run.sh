#!/bin/bash
# Start-up benchmark: cold start to first paint and memory (PSS summed over the
# process and its WebKit helpers, from /proc/PID/smaps_rollup) of the
# application beside a fair floor: a bare WebKitGTK window drawn with the same
# GPU policy that loads a page of real text from a custom scheme. Each is
# measured with its main window alone and with four windows; the application's
# secondary windows are opened through its interface (its own buttons), at
# their real sizes, and the floor opens three windows of the same sizes. Prints
# medians with min and max, and the ratios app / floor of the medians.
# Also prints USS beside PSS. Runs under its own Xvfb and session bus.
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
    export DISPLAY=":$(head -n1 "$WORK/display")" NO_AT_BRIDGE=1 GTK_A11Y=none HOME="$WORK/home" XDG_RUNTIME_DIR="$WORK/run"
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

# memory_kb PID: "PSS USS" in kB, summed over PID and its descendants. PSS
# shares the pages of common libraries among every process that maps them, so
# it falls when other WebKit processes run on the machine; USS (the private
# pages) does not, which makes it the steadier figure on a busy machine.
memory_kb() {
    local pss=0 uss=0 pid line
    for pid in $(descendants "$1"); do
        line=$(awk '/^Pss:/ {p = $2} /^Private_(Clean|Dirty):/ {u += $2} END {print p + 0, u + 0}' \
            /proc/"$pid"/smaps_rollup 2>/dev/null)
        pss=$((pss + ${line% *})); uss=$((uss + ${line#* }))
    done
    echo "$pss $uss"
}

# wait_for_lines LOG COUNT: until LOG holds COUNT "paint" lines (60 s at most).
wait_for_lines() {
    for _ in $(seq 3000); do
        [ "$(grep -o 'paint [a-z-]* [0-9]*' "$1" 2>/dev/null | wc -l)" -ge "$2" ] && return 0
        sleep 0.02
    done
    return 1
}

# measure NAME WINDOWS CMD...: prints "first_paint_ms pss_kb uss_kb" (first
# paint of the main window; memory once WINDOWS windows have painted and settled).
measure() {
    local name=$1 windows=$2 log="$WORK/$1.log" t0 pid painted
    shift 2
    t0=$(date +%s%N)
    "$@" >"$log" 2>/dev/null &
    pid=$!
    if ! wait_for_lines "$log" "$windows"; then
        echo "$name: only $(grep -o 'paint [a-z-]* [0-9]*' "$log" | wc -l) of $windows windows painted" >&2
        kill "$pid"; wait "$pid" 2>/dev/null || true
        return 1
    fi
    # A helper that shares the output (the accessibility registry) may print
    # on the same line, so the probe's words are looked for anywhere.
    painted=$(grep -o 'paint main [0-9]*' "$log" | head -n1 | cut -d' ' -f3)
    sleep 1.5
    [ -n "$painted" ] || { echo "$name: no paint of the main window" >&2; kill "$pid"; wait "$pid" 2>/dev/null; return 1; }
    echo "$(( (painted - t0) / 1000000 )) $(memory_kb "$pid")"
    kill "$pid"; wait "$pid" 2>/dev/null || true
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
# stats FILE COLUMN DIVISOR: "median (min-max)" of a column, divided.
stats() {
    local m lo hi
    m=$(cut -d' ' -f"$2" "$1" | median)
    lo=$(cut -d' ' -f"$2" "$1" | sort -n | head -n1)
    hi=$(cut -d' ' -f"$2" "$1" | sort -n | tail -n1)
    awk -v m="$m" -v lo="$lo" -v hi="$hi" -v d="$3" 'BEGIN {printf "%.0f (%.0f-%.0f)", m / d, lo / d, hi / d}'
}
ratio() {
    awk -v a="$(cut -d' ' -f"$3" "$2" | median)" -v b="$(cut -d' ' -f"$3" "$1" | median)" 'BEGIN {printf "%.2f", a / b}'
}

app1=(env ZENTIK_STARTUP_PROBE=paint "$APP")
app4=(env ZENTIK_STARTUP_PROBE=all-windows "$APP")

# One unmeasured run each: the application creates its database, and both
# load their libraries into the page cache.
measure bare 1 "$WORK/bare_window" >/dev/null
measure app 4 "${app4[@]}" >/dev/null

for f in bare1 bare4 app1 app4; do : >"$WORK/$f.txt"; done
for i in $(seq "$RUNS"); do
    measure bare1 1 "$WORK/bare_window" >>"$WORK/bare1.txt" || exit 1
    measure app1 1 "${app1[@]}" >>"$WORK/app1.txt" || exit 1
    measure bare4 4 "$WORK/bare_window" --all-windows >>"$WORK/bare4.txt" || exit 1
    measure app4 4 "${app4[@]}" >>"$WORK/app4.txt" || exit 1
    echo "run $i: main window: floor $(tail -n1 "$WORK/bare1.txt"), app $(tail -n1 "$WORK/app1.txt");" \
        "four windows: floor $(tail -n1 "$WORK/bare4.txt"), app $(tail -n1 "$WORK/app4.txt")  (first paint ms, PSS kB, USS kB)"
done

echo "median (min-max) over $RUNS runs:"
echo "first paint, main window: floor $(stats "$WORK/bare1.txt" 1 1) ms, app $(stats "$WORK/app1.txt" 1 1) ms, ratio $(ratio "$WORK/bare1.txt" "$WORK/app1.txt" 1)"
echo "PSS, main window: floor $(stats "$WORK/bare1.txt" 2 1024) MiB, app $(stats "$WORK/app1.txt" 2 1024) MiB, ratio $(ratio "$WORK/bare1.txt" "$WORK/app1.txt" 2)"
echo "PSS, four windows: floor $(stats "$WORK/bare4.txt" 2 1024) MiB, app $(stats "$WORK/app4.txt" 2 1024) MiB, ratio $(ratio "$WORK/bare4.txt" "$WORK/app4.txt" 2)"
echo "USS, main window: floor $(stats "$WORK/bare1.txt" 3 1024) MiB, app $(stats "$WORK/app1.txt" 3 1024) MiB, ratio $(ratio "$WORK/bare1.txt" "$WORK/app1.txt" 3)"
echo "USS, four windows: floor $(stats "$WORK/bare4.txt" 3 1024) MiB, app $(stats "$WORK/app4.txt" 3 1024) MiB, ratio $(ratio "$WORK/bare4.txt" "$WORK/app4.txt" 3)"
