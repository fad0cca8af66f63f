#!/bin/bash
# Start-up with many worklogs: the wall time of one cheap command through
# zentik-invoke (process start, database open, the start-up migration, the
# command, the close) on 100,000 worklogs whose starts were written at a zero
# offset, beside the same on a database with no worklogs. Measured under
# TZ=UTC (the starts keep their "+00:00") and TZ=Europe/Berlin (the first
# start rewrote them); the figures are those of the starts after the first.
# Rounds are interleaved (no worklogs, then 100,000, per zone), so a change
# in the machine's load falls on both sides of a ratio. Prints medians with
# [min..max], the median of the per-round ratios, and the load average
# before and after.
#   bench/start_rewrite/run.sh [BUILD_DIR] [ROUNDS]     (defaults: build, 15)
set -eu
BUILD=${1:-build}
ROUNDS=${2:-15}
ROWS=${START_REWRITE_ROWS:-100000}
INVOKE=$(realpath -e "$BUILD/zentik-invoke") || { echo "no $BUILD/zentik-invoke" >&2; exit 1; }
command -v sqlite3 >/dev/null || { echo "sqlite3 is not installed" >&2; exit 1; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

start() { TZ=$1 "$INVOKE" --data-dir "$WORK/$2" --memory-keyring timer_get_state >/dev/null; }
# elapsed_ms TZ DIR: one start, its wall time in milliseconds (3 decimals).
elapsed_ms() {
    local t0 t1
    t0=$(date +%s%N)
    start "$1" "$2"
    t1=$(date +%s%N)
    awk -v d=$((t1 - t0)) 'BEGIN { printf "%.3f", d / 1e6 }'
}

# Every database gets its schema from a first start; the full ones then get
# $ROWS worklogs over ten years, started at a zero offset as a machine at UTC
# (or an earlier version) wrote them, two of three synced with a Jira id.
fill() {
    sqlite3 "$WORK/$1/jira-tracker.db" <<SQL
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < $ROWS)
INSERT INTO worklogs (issue_key, started_at, started_date, duration_seconds, description, sync_status,
                      jira_worklog_id)
SELECT 'ABC-' || (i % 300),
       strftime('%Y-%m-%dT%H:%M:%S', '2016-01-04 08:00:00', '+' || (i / 30) || ' days',
                '+' || ((i % 30) * 17) || ' minutes') || '+00:00',
       date('2016-01-04', '+' || (i / 30) || ' days'),
       1800, 'work ' || i,
       CASE WHEN i % 3 = 0 THEN 'pending' ELSE 'synced' END,
       CASE WHEN i % 3 = 0 THEN NULL ELSE CAST(100000 + i AS TEXT) END
FROM n;
SQL
}
for dir in empty full_utc full_berlin; do start UTC "$dir"; done
fill full_utc
fill full_berlin
first_utc=$(elapsed_ms UTC full_utc)
first_berlin=$(elapsed_ms Europe/Berlin full_berlin)
left=$(sqlite3 "$WORK/full_berlin/jira-tracker.db" "SELECT COUNT(*) FROM worklogs WHERE started_at LIKE '%+00:00'")

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
: >"$WORK/times"
for _ in $(seq "$ROUNDS"); do
    e_utc=$(elapsed_ms UTC empty)
    f_utc=$(elapsed_ms UTC full_utc)
    e_berlin=$(elapsed_ms Europe/Berlin empty)
    f_berlin=$(elapsed_ms Europe/Berlin full_berlin)
    echo "$e_utc $f_utc $e_berlin $f_berlin" >>"$WORK/times"
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

python3 - "$WORK/times" "$ROWS" "$ROUNDS" <<'PY'
import statistics, sys
rows = [list(map(float, l.split())) for l in open(sys.argv[1])]
n, rounds = int(sys.argv[2]), sys.argv[3]
col = lambda k: [r[k] for r in rows]
fig = lambda v: f"{statistics.median(v):.1f} ms [{min(v):.1f}..{max(v):.1f}]"
print(f"{rounds} interleaved rounds, {n} worklogs")
for zone, e, f in (("UTC", 0, 1), ("Europe/Berlin", 2, 3)):
    ratios = [r[f] / r[e] for r in rows]
    print(f"start, no worklogs, TZ={zone}: {fig(col(e))}")
    print(f"start, {n} worklogs, TZ={zone}: {fig(col(f))}")
    print(f"ratio {n} worklogs / none, TZ={zone}: median {statistics.median(ratios):.2f} "
          f"[{min(ratios):.2f}..{max(ratios):.2f}] (target <= 2)")
PY
echo "first start after filling: TZ=UTC $first_utc ms, TZ=Europe/Berlin $first_berlin ms ($left starts left at +00:00 under Berlin)"
echo "load average before: $load_before, after: $load_after"
