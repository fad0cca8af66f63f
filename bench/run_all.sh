#!/bin/bash
# Every benchmark of the project, one table at the end:
#   - first paint and memory (PSS, USS) of the application with its main window
#     and with all four windows, against a bare WebKitGTK window (startup/run.sh);
#   - idle CPU and wake-ups: no timer; a running timer counting in the tray
#     with the main window shown, hidden and minimized; against a bare GTK
#     window stepping a GtkLabel and a bare WebKitGTK window stepping a clock,
#     in interleaved rounds (idle_rounds.mjs over idle_cpu.sh);
#   - the bridge round trip (bridge/run.sh);
#   - the Tasks tab with 500 issues (tasks_tab/run.sh);
#   - start-up of the core on 100,000 worklogs against none, under UTC and
#     Europe/Berlin (start_rewrite/run.sh);
#   - first paint of the main window with 100,000 worklogs against 1,000,
#     under UTC and Europe/Berlin (startup/data_growth.sh);
#   - the team statistics engine (team_stats_engine.mjs);
#   - the core benchmarks (bench/*_bench.cpp, built with -DZENTIK_BENCH=ON in
#     BENCH_BUILD_DIR).
# Each part's full output is kept in OUT_DIR; the table is also written there
# as table.txt so a later run can be compared line by line.
#   bench/run_all.sh [BUILD_DIR] [BENCH_BUILD_DIR] [OUT_DIR]
#     (defaults: build, build-bench, a new directory under /tmp)
# Exits non-zero when a part fails.
# Environment: STARTUP_RUNS (5), IDLE_ROUNDS (5), IDLE_SECONDS (30), BRIDGE_CALLS (500),
# TASKS_RUNS (7), START_REWRITE_ROUNDS (15), GROWTH_ROUNDS (7), BENCH_FILTER (a --benchmark_filter for the core benchmarks).
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/.." && pwd)
BUILD=${1:-build}
BENCH_BUILD=${2:-build-bench}
OUT=${3:-$(mktemp -d /tmp/zentik-bench-XXXXXX)}
mkdir -p "$OUT"
TABLE="$OUT/table.tsv"
: >"$TABLE"
failed=0

row() { printf '%s\t%s\t%s\n' "$1" "$2" "$3" >>"$TABLE"; }
# part NAME CMD...: runs one benchmark, keeping its output; a failure is a row too.
part() {
    local name=$1
    shift
    echo "== $name" >&2
    if ! "$@" >"$OUT/$name.txt" 2>"$OUT/$name.err"; then
        row "$name" "FAILED (see $OUT/$name.err)" ""
        failed=1
        return 1
    fi
}

# Start-up: "median (min-max)" figures for floor and app from interleaved
# runs, and the median (min-max) of the per-run ratios app/floor.
if part startup bash "$HERE/startup/run.sh" "$BUILD" "${STARTUP_RUNS:-5}"; then
    while IFS= read -r line; do
        case "$line" in
        "first paint, main window:"* | "PSS, "* | "USS, "* | "anonymous PSS, "* | "web process anonymous, "*)
            what=${line%%:*}
            unit=$(sed -n 's/.*app [0-9.]* ([0-9.-]*) \([A-Za-z]*\),.*/\1/p' <<<"$line")
            row "startup: $what, app" "$(sed -n 's/.*app \([0-9.]* ([0-9.-]*)\).*/\1/p' <<<"$line")" "$unit"
            row "startup: $what, bare WebKitGTK" "$(sed -n 's/.*floor \([0-9.]* ([0-9.-]*)\).*/\1/p' <<<"$line")" "$unit"
            row "startup: $what, ratio app/bare (median of paired runs)" \
                "$(sed -n 's/.*ratio \([0-9.]* ([0-9.-]*)\).*/\1/p' <<<"$line")" ""
            ;;
        esac
    done <"$OUT/startup.txt"
fi

# Idle CPU and wake-ups, interleaved rounds of the app's four states and the
# two floors (idle_rounds.mjs): a bare GTK window stepping a GtkLabel each
# second (the floor of the hidden and minimized app, whose only work is the
# tray label) and a bare WebKitGTK window stepping a clock (the floor of the
# shown window). Targets: hidden and minimized <= 1.5x the label floor's CPU
# and <= 2 wake-ups/s; shown <= 1.10x the web floor's CPU.
if part idle node "$HERE/idle_rounds.mjs" "$BUILD" "${IDLE_ROUNDS:-5}" "${IDLE_SECONDS:-30}"; then
    while IFS= read -r line; do
        case "$line" in
        "idle "*)
            what=$(sed -n 's/^idle [^ ]* (\(.*\)): cpu.*/\1/p' <<<"$line")
            row "idle: $what" "$(sed -n 's/.*: cpu \(.*\) %, wake-ups.*/\1/p' <<<"$line")" \
                "% of one core; wake-ups $(sed -n 's/.*wake-ups \(.*\)\/s$/\1/p' <<<"$line")/s"
            ;;
        "ratio "*)
            what=$(sed -n 's/^ratio [^ ]* (\(.*\)): cpu.*/\1/p' <<<"$line")
            case "$what" in
            "timer, window shown"*) target="target cpu <= 1.10" ;;
            *) target="target cpu <= 1.5; the app's own row: <= 2 wake-ups/s" ;;
            esac
            row "idle: ratio $what" "$(sed -n 's/.*: cpu \([^,]*\), wake-ups.*/\1/p' <<<"$line")" \
                "cpu ratio, median of paired rounds; wake-up ratio $(sed -n 's/.*, wake-ups \([^(]*\) (.*/\1/p' <<<"$line") ($target)"
            ;;
        "load average before:"* | "load average after:"*) row "idle: ${line%%:*}" "${line#*: }" "" ;;
        esac
    done <"$OUT/idle.txt"
fi

if part bridge bash "$HERE/bridge/run.sh" "$BUILD" "${BRIDGE_CALLS:-500}"; then
    while IFS= read -r line; do
        cmd=$(sed -n 's/^bridge \(.*\): median .*/\1/p' <<<"$line")
        [ -n "$cmd" ] || continue
        row "bridge round trip: $cmd" "$(sed -n 's/.*median \([0-9.]*\) ms, max \([0-9.]*\) ms.*/\1 (max \2)/p' <<<"$line")" "ms per call"
    done <"$OUT/bridge.txt"
fi

if part tasks_tab bash "$HERE/tasks_tab/run.sh" "$BUILD" "${TASKS_RUNS:-7}"; then
    while IFS= read -r line; do
        case "$line" in
        "  "*:*) row "Tasks tab 500 issues: $(sed 's/^ *\([^:]*\):.*/\1/' <<<"$line")" "$(sed 's/^[^:]*: *//' <<<"$line")" "" ;;
        esac
    done <"$OUT/tasks_tab.txt"
fi

if part start_rewrite bash "$HERE/start_rewrite/run.sh" "$BUILD" "${START_REWRITE_ROUNDS:-15}"; then
    while IFS= read -r line; do
        case "$line" in
        "start, "*) row "core $(sed 's/^\([^:]*\):.*/\1/' <<<"$line")" "$(sed 's/^[^:]*: *//' <<<"$line")" "" ;;
        "ratio "*) row "core start $(sed 's/^\([^:]*\):.*/\1/' <<<"$line")" \
            "$(sed 's/^[^:]*: *median \([^(]*\) (.*/\1/' <<<"$line")" "target <= 2" ;;
        esac
    done <"$OUT/start_rewrite.txt"
fi

if part startup_growth bash "$HERE/startup/data_growth.sh" "$BUILD" "${GROWTH_ROUNDS:-7}"; then
    while IFS= read -r line; do
        case "$line" in
        "first paint, "*) row "$(sed 's/^\([^:]*\):.*/\1/' <<<"$line")" "$(sed 's/^[^:]*: *//' <<<"$line")" "" ;;
        "ratio "*) row "first paint $(sed 's/^\([^:]*\):.*/\1/' <<<"$line")" \
            "$(sed 's/^[^:]*: *median \([^(]*\) (.*/\1/' <<<"$line")" "median of paired rounds (target <= 1.2)" ;;
        "load average "*) row "first paint with worklogs: $(sed 's/:.*//' <<<"$line")" "$(sed 's/^[^:]*: *//' <<<"$line")" "" ;;
        esac
    done <"$OUT/startup_growth.txt"
fi

if part team_stats_engine node "$HERE/team_stats_engine.mjs"; then
    while IFS= read -r line; do
        case "$line" in
        "  "*) row "team statistics engine: $(sed 's/^ *\(.*[^ ]\) *median.*/\1/' <<<"$line")" \
            "$(sed 's/^.*\(median.*\)/\1/' <<<"$line")" "" ;;
        esac
    done <"$OUT/team_stats_engine.txt"
fi

# The core benchmarks: configured and built on first use.
build_core() {
    [ -f "$BENCH_BUILD/build.ninja" ] ||
        cmake -S "$ROOT" -B "$BENCH_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZENTIK_BENCH=ON \
            -DCMAKE_CXX_COMPILER_LAUNCHER=ccache || return 1
    local targets
    targets=$(for f in "$HERE"/*_bench.cpp; do basename "$f" .cpp; done)
    # shellcheck disable=SC2086
    ninja -C "$BENCH_BUILD" -j4 $targets
}
if part core_build build_core; then
    for f in "$HERE"/*_bench.cpp; do
        name=$(basename "$f" .cpp)
        json="$OUT/$name.json"
        if ! part "$name" "$BENCH_BUILD/bench/$name" --benchmark_format=json --benchmark_out="$json" \
            ${BENCH_FILTER:+--benchmark_filter="$BENCH_FILTER"}; then
            continue
        fi
        python3 - "$json" "$name" >>"$TABLE" <<'PY'
import json, sys
data = json.load(open(sys.argv[1]))
for b in data["benchmarks"]:
    if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
        continue
    print(f"{sys.argv[2]}: {b['name']}\t{b['real_time']:.3f}\t{b['time_unit']} (real)")
PY
    done
fi

# The table.
{
    printf '%-72s %-28s %s\n' "benchmark" "value" "unit"
    printf '%-72s %-28s %s\n' "---------" "-----" "----"
    while IFS=$'\t' read -r name value unit; do
        printf '%-72s %-28s %s\n' "$name" "$value" "$unit"
    done <"$TABLE"
} | tee "$OUT/table.txt"
echo "outputs: $OUT" >&2
exit $failed
