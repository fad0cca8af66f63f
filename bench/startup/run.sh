#!/bin/bash
# Start-up benchmark: cold start to first paint and memory (PSS summed over the
# process and its WebKit helpers, from /proc/PID/smaps_rollup) of the
# application beside a fair floor: a bare WebKitGTK window drawn with the same
# GPU policy that loads a page of real text from a custom scheme. Each is
# measured with its main window alone and with four windows; the application's
# secondary windows are opened through its interface (its own buttons), at
# their real sizes, and the floor opens three windows of the same sizes.
#
# The two sides run interleaved (floor, app, floor, app, ...), so both see the
# same load. Prints each side's median with min and max, and the median of
# the per-round ratios app / floor with their min and max. Memory is read
# STARTUP_SETTLE seconds (default 5) after the last window painted. Besides
# PSS: USS, the anonymous part of PSS, and the anonymous memory of the web
# process alone. Then the application's start-up step by step (median ms
# after exec over the rounds, from the marks its start-up probe prints): the
# shell's steps, the page's load, files, module graph, fonts and content.
# The load average is printed before and after. Runs under its own Xvfb and
# session bus.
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

# memory_kb PID: "PSS USS PSS_ANON WEB_ANON" in kB, summed over PID and its
# descendants; WEB_ANON is the anonymous memory of the WebKit web process(es).
# PSS shares the pages of common libraries among every process that maps
# them, so it falls when other WebKit processes run on the machine; USS (the
# private pages) and the anonymous part do not, which makes them the steadier
# figures on a busy machine.
memory_kb() {
    local pss=0 uss=0 anon=0 web=0 pid line comm
    for pid in $(descendants "$1"); do
        line=$(awk '/^Pss:/ {p = $2} /^Pss_Anon:/ {a = $2} /^Private_(Clean|Dirty):/ {u += $2}
                    END {print p + 0, u + 0, a + 0}' /proc/"$pid"/smaps_rollup 2>/dev/null)
        [ -n "$line" ] || continue
        set -- $line
        pss=$((pss + $1)); uss=$((uss + $2)); anon=$((anon + $3))
        comm=$(cat /proc/"$pid"/comm 2>/dev/null)
        case "$comm" in WebKitWebProces*) web=$((web + $3)) ;; esac
    done
    echo "$pss $uss $anon $web"
}

# wait_for_lines LOG COUNT: until LOG holds COUNT "paint" lines (60 s at most).
wait_for_lines() {
    for _ in $(seq 3000); do
        [ "$(grep -o 'paint [a-z-]* [0-9]*' "$1" 2>/dev/null | wc -l)" -ge "$2" ] && return 0
        sleep 0.02
    done
    return 1
}

SETTLE=${STARTUP_SETTLE:-5}

# measure NAME WINDOWS CMD...: prints "first_paint_ms pss_kb uss_kb anon_kb
# web_anon_kb" (first paint of the main window; memory SETTLE seconds after
# WINDOWS windows have painted). The log, with the start time as its first
# line, is kept as NAME.log.
measure() {
    local name=$1 windows=$2 log="$WORK/$1.log" t0 pid painted
    shift 2
    t0=$(date +%s%N)
    "$@" >"$log.out" 2>/dev/null &
    pid=$!
    if ! wait_for_lines "$log.out" "$windows"; then
        echo "$name: only $(grep -o 'paint [a-z-]* [0-9]*' "$log.out" | wc -l) of $windows windows painted" >&2
        kill "$pid"; wait "$pid" 2>/dev/null || true
        return 1
    fi
    # A helper that shares the output (the accessibility registry) may print
    # on the same line, so the probe's words are looked for anywhere.
    painted=$(grep -o 'paint main [0-9]*' "$log.out" | head -n1 | cut -d' ' -f3)
    sleep "$SETTLE"
    if [ -z "$painted" ]; then
        echo "$name: no paint of the main window; its output:" >&2
        grep -v '^mark ' "$log.out" >&2
        kill "$pid"; wait "$pid" 2>/dev/null
        return 1
    fi
    echo "$(( (painted - t0) / 1000000 )) $(memory_kb "$pid")"
    kill "$pid"; wait "$pid" 2>/dev/null || true
    { echo "start $t0"; cat "$log.out"; } >"$log"
}

median() { sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
# stats FILE COLUMN DIVISOR: "median (min-max)" of a column, divided.
stats() {
    local m lo hi
    m=$(cut -d' ' -f"$2" "$1" | median)
    lo=$(cut -d' ' -f"$2" "$1" | sort -n | head -n1)
    hi=$(cut -d' ' -f"$2" "$1" | sort -n | tail -n1)
    awk -v m="$m" -v lo="$lo" -v hi="$hi" -v d="$3" 'BEGIN {printf "%.0f (%.0f-%.0f)", m / d, lo / d, hi / d}'
}
# ratio FLOOR_FILE APP_FILE COLUMN: the median (min-max) of the per-round
# ratios app / floor; round i of one file pairs with round i of the other.
ratio() {
    local ratios
    ratios=$(paste -d' ' <(cut -d' ' -f"$3" "$1") <(cut -d' ' -f"$3" "$2") |
        awk '$1 > 0 {printf "%.4f\n", $2 / $1}')
    awk -v m="$(median <<<"$ratios")" -v lo="$(sort -g <<<"$ratios" | head -n1)" \
        -v hi="$(sort -g <<<"$ratios" | tail -n1)" 'BEGIN {printf "%.2f (%.2f-%.2f)", m, lo, hi}'
}
line() { # line WHAT FLOOR_FILE APP_FILE COLUMN DIVISOR UNIT
    echo "$1: floor $(stats "$2" "$4" "$5") $6, app $(stats "$3" "$4" "$5") $6, ratio $(ratio "$2" "$3" "$4")"
}

# Both sides start through env, so both pay for the same extra exec.
app1=(env ZENTIK_STARTUP_PROBE=paint "$APP")
app4=(env ZENTIK_STARTUP_PROBE=all-windows "$APP")
bare1=(env "$WORK/bare_window")
bare4=(env "$WORK/bare_window" --all-windows)

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
# One unmeasured run each: the application creates its database, and both
# load their libraries into the page cache.
measure bare 1 "${bare1[@]}" >/dev/null
measure app 4 "${app4[@]}" >/dev/null

for f in bare1 bare4 app1 app4; do : >"$WORK/$f.txt"; done
for i in $(seq "$RUNS"); do
    measure bare1 1 "${bare1[@]}" >>"$WORK/bare1.txt" || exit 1
    measure app1 1 "${app1[@]}" >>"$WORK/app1.txt" || exit 1
    cp "$WORK/bare1.log" "$WORK/bare-marks-$i.log"
    cp "$WORK/app1.log" "$WORK/app-marks-$i.log"
    measure bare4 4 "${bare4[@]}" >>"$WORK/bare4.txt" || exit 1
    measure app4 4 "${app4[@]}" >>"$WORK/app4.txt" || exit 1
    echo "run $i: main window: floor $(tail -n1 "$WORK/bare1.txt"), app $(tail -n1 "$WORK/app1.txt");" \
        "four windows: floor $(tail -n1 "$WORK/bare4.txt"), app $(tail -n1 "$WORK/app4.txt")" \
        " (first paint ms, PSS kB, USS kB, anonymous PSS kB, web process anonymous kB)"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

echo "median (min-max) over $RUNS interleaved runs; ratio: median (min-max) of the per-run ratios app/floor:"
line "first paint, main window" "$WORK/bare1.txt" "$WORK/app1.txt" 1 1 ms
line "PSS, main window" "$WORK/bare1.txt" "$WORK/app1.txt" 2 1024 MiB
line "PSS, four windows" "$WORK/bare4.txt" "$WORK/app4.txt" 2 1024 MiB
line "USS, main window" "$WORK/bare1.txt" "$WORK/app1.txt" 3 1024 MiB
line "USS, four windows" "$WORK/bare4.txt" "$WORK/app4.txt" 3 1024 MiB
line "anonymous PSS, main window" "$WORK/bare1.txt" "$WORK/app1.txt" 4 1024 MiB
line "anonymous PSS, four windows" "$WORK/bare4.txt" "$WORK/app4.txt" 4 1024 MiB
line "web process anonymous, main window" "$WORK/bare1.txt" "$WORK/app1.txt" 5 1024 MiB
line "web process anonymous, four windows" "$WORK/bare4.txt" "$WORK/app4.txt" 5 1024 MiB

# Start-up step by step: each mark's time after exec, the median over the
# runs, in the order of the application's medians; the floor's beside it
# where it has the same step.
marks() { # marks PREFIX: "<where> <step> <ms after exec>" for every run's log
    local i
    for i in $(seq "$RUNS"); do
        awk '/^start / {t0 = $2} {
                for (k = 1; k <= NF - 3; k++) if ($k == "mark") { print $(k+1) " " $(k+2), ($(k+3) - t0) / 1e6; break }
                for (k = 1; k <= NF - 2; k++) if ($k == "paint" && $(k+1) == "main") { print "main paint(probe)", ($(k+2) - t0) / 1e6; break }
             }' "$WORK/$1-$i.log"
    done | awk '{v = $NF; $NF = ""; sub(/ $/, ""); n[$0]++; a[$0, n[$0]] = v}
                END {for (k in n) {c = n[k]; for (i = 1; i <= c; i++) s[i] = a[k, i]
                         for (i = 1; i <= c; i++) for (j = i + 1; j <= c; j++) if (s[j] < s[i]) {t = s[i]; s[i] = s[j]; s[j] = t}
                         m = (c % 2) ? s[(c + 1) / 2] : (s[c / 2] + s[c / 2 + 1]) / 2
                         printf "%s\t%.1f\n", k, m}}'
}
echo "start-up step by step, main window (ms after exec, median over $RUNS runs):"
printf '%9s %9s  %s\n' app floor step
marks app-marks >"$WORK/app-marks.tsv"
marks bare-marks >"$WORK/bare-marks.tsv"
awk -F'\t' 'NR == FNR {floor[$1] = $2; next} {printf "%9.1f %9s  %s\n", $2, ($1 in floor) ? sprintf("%.1f", floor[$1]) : "", $1}' \
    "$WORK/bare-marks.tsv" "$WORK/app-marks.tsv" | sort -g
