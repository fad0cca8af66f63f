#!/bin/bash
# First paint with many stored worklogs: cold start of the application to the
# first paint of its main window (as startup/run.sh measures it) on a database
# of 100,000 worklogs beside the same on 1,000, under TZ=UTC and under
# TZ=Europe/Berlin. The worklogs are one every 17 minutes of a working day,
# 30 a day back from today, two of three synced with a Jira id, their starts
# written at a zero offset as a machine at UTC (or an earlier version) wrote
# them; the small database holds the newest 1,000 of the same rows, so both
# windows show the same days. Each database has had one start before the
# measured ones (the Berlin ones rewrote their starts then; that first start
# is printed apart). Rounds are interleaved (small then large, the order
# swapped every other round, then the other zone), so a change in the
# machine's load falls on both sides of a ratio. Prints medians with
# [min..max], the median of the paired per-round ratios, and the load average
# before and after. Runs under its own Xvfb and session bus.
#   bench/startup/data_growth.sh [BUILD_DIR] [ROUNDS]     (defaults: build, 7)
# Environment: GROWTH_ROWS (100000), GROWTH_BASE_ROWS (1000).
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=${1:-build}
ROUNDS=${2:-7}
ROWS=${GROWTH_ROWS:-100000}
BASE=${GROWTH_BASE_ROWS:-1000}
APP=$(realpath -e "$BUILD/zentik-time-tracker") || { echo "no $BUILD/zentik-time-tracker" >&2; exit 1; }
command -v sqlite3 >/dev/null || { echo "sqlite3 is not installed" >&2; exit 1; }

if [ -z "${ZENTIK_BENCH_INNER:-}" ]; then
    WORK=$(mktemp -d)
    trap 'kill $XVFB_PID 2>/dev/null; rm -rf "$WORK"' EXIT
    exec 3>"$WORK/display"
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
    XVFB_PID=$!
    exec 3>&-
    for _ in $(seq 100); do [ -s "$WORK/display" ] && break; sleep 0.1; done
    export DISPLAY=":$(head -n1 "$WORK/display")" NO_AT_BRIDGE=1 GTK_A11Y=none HOME="$WORK/home" XDG_RUNTIME_DIR="$WORK/run"
    export XDG_CACHE_HOME="$WORK/cache" XDG_CONFIG_HOME="$WORK/config"
    mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
    ZENTIK_BENCH_INNER="$WORK" dbus-run-session -- bash "$0" "$BUILD" "$ROUNDS" 2> >(grep -v -e "^dbus-daemon" >&2)
    exit $?
fi

WORK=$ZENTIK_BENCH_INNER

# first_paint NAME TZ: one start on the data of NAME; prints the milliseconds
# from launch to the main window's first paint.
first_paint() {
    local name=$1 zone=$2 log="$WORK/$1.log" t0 pid painted=""
    t0=$(date +%s%N)
    TZ=$zone XDG_DATA_HOME="$WORK/$name" ZENTIK_STARTUP_PROBE=paint "$APP" >"$log" 2>/dev/null &
    pid=$!
    for _ in $(seq 6000); do
        painted=$(grep -o 'paint main [0-9]*' "$log" 2>/dev/null | head -n1 | cut -d' ' -f3)
        [ -n "$painted" ] && break
        sleep 0.01
    done
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    [ -n "$painted" ] || { echo "$name: no paint of the main window within 60 s" >&2; return 1; }
    echo $(((painted - t0) / 1000000))
}

# The application's data folder of NAME.
data_dir() { echo "$WORK/$1/app.zentik.time-tracker"; }

# fill NAME COUNT: the newest COUNT of the worklogs described above.
fill() {
    sqlite3 "$(data_dir "$1")/jira-tracker.db" <<SQL
WITH RECURSIVE n(i) AS (SELECT $ROWS - $2 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < $ROWS)
INSERT INTO worklogs (issue_key, started_at, started_date, duration_seconds, description, sync_status,
                      jira_worklog_id)
SELECT 'ABC-' || (i % 300),
       strftime('%Y-%m-%dT%H:%M:%S', date('now', '-' || (($ROWS - 1 - i) / 30) || ' days'),
                '+8 hours', '+' || ((i % 30) * 17) || ' minutes') || '+00:00',
       date('now', '-' || (($ROWS - 1 - i) / 30) || ' days'),
       1800, 'work ' || i,
       CASE WHEN i % 3 = 0 THEN 'pending' ELSE 'synced' END,
       CASE WHEN i % 3 = 0 THEN NULL ELSE CAST(100000 + i AS TEXT) END
FROM n;
SQL
}

# Each database gets its schema from a first start, then its worklogs, then
# the start that a user makes first after an upgrade (not measured with the rest).
declare -A first
for zone in UTC Europe/Berlin; do
    tag=${zone//\//_}
    for size in base full; do
        name="${size}_$tag"
        first_paint "$name" "$zone" >/dev/null || exit 1
        if [ "$size" = base ]; then fill "$name" "$BASE"; else fill "$name" "$ROWS"; fi
        first[$name]=$(first_paint "$name" "$zone") || exit 1
    done
done
left=$(sqlite3 "$(data_dir full_Europe_Berlin)/jira-tracker.db" \
    "SELECT COUNT(*) FROM worklogs WHERE started_at LIKE '%+00:00'")

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
: >"$WORK/times"
for round in $(seq "$ROUNDS"); do
    line=""
    for tag in UTC Europe_Berlin; do
        zone=${tag/_//}
        if [ $((round % 2)) -eq 1 ]; then
            b=$(first_paint "base_$tag" "$zone") || exit 1
            f=$(first_paint "full_$tag" "$zone") || exit 1
        else
            f=$(first_paint "full_$tag" "$zone") || exit 1
            b=$(first_paint "base_$tag" "$zone") || exit 1
        fi
        line="$line $b $f"
    done
    echo "$line" >>"$WORK/times"
    echo "round $round (ms; UTC $BASE, UTC $ROWS, Berlin $BASE, Berlin $ROWS):$line" >&2
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

python3 - "$WORK/times" "$ROWS" "$BASE" "$ROUNDS" <<'PY'
import statistics, sys
rows = [list(map(float, l.split())) for l in open(sys.argv[1])]
n, base, rounds = int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
col = lambda k: [r[k] for r in rows]
fig = lambda v: f"{statistics.median(v):.0f} ms [{min(v):.0f}..{max(v):.0f}]"
print(f"{rounds} interleaved rounds, first paint of the main window")
for zone, b, f in (("UTC", 0, 1), ("Europe/Berlin", 2, 3)):
    ratios = [r[f] / r[b] for r in rows]
    print(f"first paint, {base} worklogs, TZ={zone}: {fig(col(b))}")
    print(f"first paint, {n} worklogs, TZ={zone}: {fig(col(f))}")
    print(f"ratio {n} / {base} worklogs, TZ={zone}: median {statistics.median(ratios):.2f} "
          f"[{min(ratios):.2f}..{max(ratios):.2f}] (target <= 1.2)")
PY
echo "first start after filling: TZ=UTC $BASE ${first[base_UTC]} ms, $ROWS ${first[full_UTC]} ms;" \
    "TZ=Europe/Berlin $BASE ${first[base_Europe_Berlin]} ms, $ROWS ${first[full_Europe_Berlin]} ms" \
    "($left starts left at +00:00 under Berlin)"
echo "load average before: $load_before, after: $load_after"
