#!/usr/bin/env bash
# The timer's stuck and false states, one zentik-invoke process per command
# against a database file, with the clock pinned by --now: a start that cannot
# be read, a note save that arrives after its timer changed, a timer stopped
# in another time zone, and tray updates whose numbers fell behind.
# Usage: timer_stuck_states.sh PATH-TO-ZENTIK-INVOKE
set -u

INVOKE="$1"
export TZ=Europe/Berlin
ROOT="$(mktemp -d)"
trap 'rm -rf "$ROOT"' EXIT
DIR=""
DB=""
failures=0

fresh() {  # fresh NAME: a new data directory for one case
    DIR="$ROOT/$1"
    mkdir -p "$DIR"
    DB="$DIR/jira-tracker.db"
}

. "$(dirname "$0")/lib/timer_checks.sh"

WORKLOGS="SELECT issue_key, started_at, started_date, duration_seconds, description, sync_status, COALESCE(sync_error, '') FROM worklogs ORDER BY id"

# A database of an earlier version: the timer table before segments.
legacy_db() {  # legacy_db STARTED_AT ACCUMULATED_SECS
    sqlite3 "$DB" "
        CREATE TABLE worklogs (id INTEGER PRIMARY KEY AUTOINCREMENT, issue_key TEXT NOT NULL, started_at TEXT NOT NULL,
            duration_seconds INTEGER NOT NULL, description TEXT NOT NULL DEFAULT '',
            sync_status TEXT NOT NULL DEFAULT 'pending', jira_worklog_id TEXT, sync_error TEXT,
            created_at TEXT NOT NULL DEFAULT (datetime('now')), updated_at TEXT NOT NULL DEFAULT (datetime('now')));
        CREATE TABLE active_timer (id INTEGER PRIMARY KEY CHECK (id = 1), issue_key TEXT NOT NULL, started_at TEXT,
            accumulated_secs INTEGER NOT NULL DEFAULT 0, is_paused INTEGER NOT NULL DEFAULT 0, paused_at TEXT,
            description TEXT);
        INSERT INTO active_timer (id, issue_key, started_at, accumulated_secs, is_paused, description)
            VALUES (1, 'OLD-1', '$1', $2, 0, 'legacy note');"
}

# --- A legacy running timer whose start is in SQLite's own form (UTC): read
# as the instant it names, written as the timer writes starts; its stretch and
# its earlier time are ordinary worklogs, none under 1970-01-01.
fresh sqlite-form
legacy_db "2026-12-17 08:00:00" 600
expect "the rebuilt timer's start is RFC 3339" \
    '{"ok":{"issue_key":"OLD-1","started_at":"2026-12-17T09:00:00+01:00","is_paused":false,"description":"legacy note","prior_segments_secs":0}}' \
    2026-12-17T10:00:00+01:00 timer_get_state
expect "stop" '{"ok":{"id":2,"issue_key":"OLD-1","duration_seconds":3600}}' 2026-12-17T10:00:00+01:00 timer_stop
expect "start again" \
    '{"ok":{"issue_key":"NEW-1","started_at":"2026-12-17T10:05:00+01:00","is_paused":false,"description":"","prior_segments_secs":0}}' \
    2026-12-17T10:05:00+01:00 timer_start '{"issueKey":"NEW-1"}'
expect_rows "both worklogs of the legacy timer" \
"OLD-1|2026-12-17T09:00:00+01:00|2026-12-17|600|legacy note|pending|
OLD-1|2026-12-17T09:00:00+01:00|2026-12-17|3600|legacy note|pending|" "$WORKLOGS"

# A timer an earlier version already rebuilt with such a start is repaired at the next start.
fresh sqlite-form-rebuilt
expect "a new database" '{"ok":null}' 2026-12-17T10:00:00+01:00 timer_get_state
sqlite3 "$DB" "INSERT INTO active_timer (id, issue_key, started_at, is_paused, description, prior_segments_secs) VALUES (1, 'OLD-2', '2026-12-17 08:00:00', 0, '', 0)"
expect "pause" '{"ok":{"issue_key":"OLD-2","started_at":null,"is_paused":true,"description":"","prior_segments_secs":1800}}' \
    2026-12-17T09:30:00+01:00 timer_pause
expect_rows "its worklog" "OLD-2|2026-12-17T09:00:00+01:00|2026-12-17|1800||pending|" "$WORKLOGS"

# --- A start that cannot be read at all never blocks: every closing command
# works, and the stretch is kept "error" with the reason, filed under the day
# it ended (its length is unknown: 0), never under 1970-01-01.
fresh unreadable-legacy
legacy_db "garbage" 600
expect "stop" '{"ok":{"id":2,"issue_key":"OLD-1","duration_seconds":0}}' 2026-12-17T10:00:00+01:00 timer_stop
expect "start" \
    '{"ok":{"issue_key":"NEW-1","started_at":"2026-12-17T10:05:00+01:00","is_paused":false,"description":"","prior_segments_secs":0}}' \
    2026-12-17T10:05:00+01:00 timer_start '{"issueKey":"NEW-1"}'
today=$(date +%F)
expect_rows "the unreadable stretches, kept to be mended" \
"OLD-1|garbage|$today|600|legacy note|error|Invalid started_at: input contains invalid characters
OLD-1|garbage|2026-12-17|0|legacy note|error|Invalid started_at: input contains invalid characters" "$WORKLOGS"
expect_rows "nothing under 1970" "0" "SELECT COUNT(*) FROM worklogs WHERE started_date = '1970-01-01'"

fresh unreadable
expect "a new database" '{"ok":null}' 2026-12-17T10:00:00+01:00 timer_get_state
set_broken() { sqlite3 "$DB" "DELETE FROM active_timer; INSERT INTO active_timer (id, issue_key, started_at, is_paused, description, prior_segments_secs) VALUES (1, 'BRK-1', '09:00', 0, 'note', 300)"; }
set_broken
expect "pause" '{"ok":{"issue_key":"BRK-1","started_at":null,"is_paused":true,"description":"note","prior_segments_secs":300}}' \
    2026-12-17T10:00:00+01:00 timer_pause
set_broken
expect "split" '{"ok":{"issue_key":"BRK-1","started_at":"2026-12-17T10:10:00+01:00","is_paused":false,"description":"note","prior_segments_secs":300}}' \
    2026-12-17T10:10:00+01:00 timer_split_idle '{"end":"2026-12-17T09:05:00Z"}'
set_broken
expect "stop_at with an end that is not RFC 3339 still changes nothing" '{"error":"Invalid end: premature end of input"}' \
    2026-12-17T10:20:00+01:00 timer_stop_at '{"end":"2026-12-17T10:10:00"}'
expect "stop_at" '{"ok":{"id":3,"issue_key":"BRK-1","duration_seconds":0}}' \
    2026-12-17T10:20:00+01:00 timer_stop_at '{"end":"2026-12-17T09:15:00Z"}'
set_broken
expect "start" \
    '{"ok":{"issue_key":"NEW-2","started_at":"2026-12-18T00:10:00+01:00","is_paused":false,"description":"","prior_segments_secs":0}}' \
    2026-12-18T00:10:00+01:00 timer_start '{"issueKey":"NEW-2"}'
expect_rows "one error worklog per closed stretch" \
"BRK-1|09:00|2026-12-17|0|note|error|Invalid started_at: input contains invalid characters
BRK-1|09:00|2026-12-17|0|note|error|Invalid started_at: input contains invalid characters
BRK-1|09:00|2026-12-17|0|note|error|Invalid started_at: input contains invalid characters
BRK-1|09:00|2026-12-18|0|note|error|Invalid started_at: input contains invalid characters" "$WORKLOGS"
# The user mends one: it becomes an ordinary worklog again, filed under the day its new start reads.
"$INVOKE" --data-dir "$DIR" --memory-keyring --now 2026-12-18T00:20:00+01:00 update_worklog \
    '{"id":1,"startedAt":"2026-12-16T09:00:00+01:00","durationSeconds":3600}' >/dev/null
expect_rows "the mended worklog" "BRK-1|2026-12-16T09:00:00+01:00|2026-12-16|3600|note|pending|" \
    "SELECT issue_key, started_at, started_date, duration_seconds, description, sync_status, COALESCE(sync_error, '') FROM worklogs WHERE id = 1"

# --- A row whose columns do not read (a number column holding text or a
# fraction, written by hand or by another tool) never blocks either: reading the timer names the
# column; stopping it, stopping it at an end, or starting another keeps what
# can be read as an "error" worklog with the reason, and clears the row.
# damaged_case WHAT SET-CLAUSE REASON EXPECTED-ANSWER EXPECTED-WORKLOGS COMMAND [JSON-ARGS]
# (the damaged timer started at 09:00 Berlin time; every command runs at 10:00)
damaged_case() {
    local what="$1" set="$2" why="$3" answer="$4" rows="$5"
    shift 5
    fresh "damaged-$what"
    expect "$what: a new database" '{"ok":null}' 2026-12-17T09:00:00+01:00 timer_get_state
    sqlite3 "$DB" "INSERT INTO active_timer (id, issue_key, started_at, is_paused, description, prior_segments_secs)
        VALUES (1, 'DMG-1', '2026-12-17T09:00:00+01:00', 0, 'note', 300); UPDATE active_timer SET $set"
    expect "$what: reading names the column" "{\"error\":\"${why//\"/\\\"}\"}" 2026-12-17T10:00:00+01:00 timer_get_state
    expect "$what: the way out" "$answer" 2026-12-17T10:00:00+01:00 "$@"
    expect_rows "$what: what could be read is kept" "${rows//REASON/$why}" "$WORKLOGS"
    expect_rows "$what: no damaged row is left" "0" \
        "SELECT COUNT(*) FROM active_timer WHERE typeof(prior_segments_secs) <> 'integer' OR typeof(is_paused) <> 'integer'
            OR typeof(issue_key) <> 'text' OR typeof(description) <> 'text' OR typeof(started_at) NOT IN ('text', 'null')"
}
reason() {  # reason COLUMN EXPECTED FOUND: the decoding error's text
    echo "error occurred while decoding column \"$1\": mismatched types; expected $2, found $3"
}
damaged_case "earlier-seconds" "prior_segments_secs = 'lots'" "$(reason prior_segments_secs INTEGER TEXT)" \
    '{"ok":{"id":1,"issue_key":"DMG-1","duration_seconds":3600}}' \
    "DMG-1|2026-12-17T09:00:00+01:00|2026-12-17|3600|note|error|REASON" timer_stop
damaged_case "paused-flag" "is_paused = 'no'" "$(reason is_paused INTEGER TEXT)" \
    '{"ok":{"issue_key":"NEW-1","started_at":"2026-12-17T10:00:00+01:00","is_paused":false,"description":"","prior_segments_secs":0}}' \
    "DMG-1|2026-12-17T09:00:00+01:00|2026-12-17|3600|note|error|REASON" timer_start '{"issueKey":"NEW-1"}'
damaged_case "stop-at" "prior_segments_secs = 2.5" "$(reason prior_segments_secs INTEGER REAL)" \
    '{"ok":{"id":1,"issue_key":"DMG-1","duration_seconds":1800}}' \
    "DMG-1|2026-12-17T09:00:00+01:00|2026-12-17|1800|note|error|REASON" timer_stop_at '{"end":"2026-12-17T08:30:00Z"}'
# A paused timer has no stretch open (its earlier ones were saved as they ended): nothing to keep.
damaged_case "paused" "started_at = NULL, is_paused = 1, prior_segments_secs = 'lots'" \
    "$(reason prior_segments_secs INTEGER TEXT)" '{"ok":null}' "" timer_stop
expect "the next start after a cleared row" \
    '{"ok":{"issue_key":"NEW-2","started_at":"2026-12-17T10:05:00+01:00","is_paused":false,"description":"","prior_segments_secs":0}}' \
    2026-12-17T10:05:00+01:00 timer_start '{"issueKey":"NEW-2"}'

# --- A note save names its timer: one that arrives after a switch is refused
# and the new timer keeps its own note; the stopped timer's worklog is as it was.
fresh notes
expect "start A" \
    '{"ok":{"issue_key":"A-1","started_at":"2026-12-17T09:00:00+01:00","is_paused":false,"description":"","prior_segments_secs":0}}' \
    2026-12-17T09:00:00+01:00 timer_start '{"issueKey":"A-1"}'
expect "note for A" '{"ok":null}' 2026-12-17T09:10:00+01:00 \
    timer_update_description '{"description":"on A","issueKey":"A-1","startedAt":"2026-12-17T09:00:00+01:00"}'
expect "switch to B" \
    '{"ok":{"issue_key":"B-2","started_at":"2026-12-17T09:30:00+01:00","is_paused":false,"description":"","prior_segments_secs":0}}' \
    2026-12-17T09:30:00+01:00 timer_start '{"issueKey":"B-2"}'
expect "a late note for A" \
    '{"error":"The note was not saved: the timer it was typed for has changed","code":"invalid_args"}' \
    2026-12-17T09:30:01+01:00 --error-codes \
    timer_update_description '{"description":"on A, later","issueKey":"A-1","startedAt":"2026-12-17T09:00:00+01:00"}'
expect "B keeps its note" \
    '{"ok":{"issue_key":"B-2","started_at":"2026-12-17T09:30:00+01:00","is_paused":false,"description":"","prior_segments_secs":0}}' \
    2026-12-17T09:31:00+01:00 timer_get_state
expect "a note for B's segment after a pause is refused too" \
    '{"ok":{"issue_key":"B-2","started_at":null,"is_paused":true,"description":"","prior_segments_secs":600}}
{"error":"The note was not saved: the timer it was typed for has changed"}' \
    2026-12-17T09:40:00+01:00 timer_pause --then timer_update_description \
    '{"description":"x","issueKey":"B-2","startedAt":"2026-12-17T09:30:00+01:00"}'
expect "a note for the paused B" '{"ok":null}' 2026-12-17T09:41:00+01:00 \
    timer_update_description '{"description":"on B","issueKey":"B-2","startedAt":null}'
expect "without a timer" '{"ok":null}
{"error":"The note was not saved: the timer it was typed for has changed"}' \
    2026-12-17T09:42:00+01:00 timer_stop --then timer_update_description '{"description":"y","issueKey":"B-2"}'
expect_rows "A's worklog carries A's note only, B's none" \
"A-1|2026-12-17T09:00:00+01:00|2026-12-17|1800|on A|pending|
B-2|2026-12-17T09:30:00+01:00|2026-12-17|600||pending|" "$WORKLOGS"

# --- A timer started in Berlin at 00:30 on the 18th and stopped in New York
# is listed under the 18th, the day its start reads; so is a worklog written
# with a Berlin start while the machine is in New York.
fresh zones
expect "start in Berlin" \
    '{"ok":{"issue_key":"Z-1","started_at":"2026-12-18T00:30:00+01:00","is_paused":false,"description":"","prior_segments_secs":0}}' \
    2026-12-18T00:30:00+01:00 timer_start '{"issueKey":"Z-1"}'
TZ=America/New_York expect "the running segment counts on its own day" '{"ok":3600}' \
    2026-12-17T19:30:00-05:00 get_day_total_seconds '{"date":"2026-12-18"}'
TZ=America/New_York expect "stop in New York" '{"ok":{"id":1,"issue_key":"Z-1","duration_seconds":3600}}' \
    2026-12-17T19:30:00-05:00 timer_stop
TZ=America/New_York "$INVOKE" --data-dir "$DIR" --memory-keyring --now 2026-12-17T19:40:00-05:00 create_worklog \
    '{"issueKey":"Z-2","startedAt":"2026-12-18T00:45:00+01:00","durationSeconds":60}' >/dev/null
TZ=America/New_York "$INVOKE" --data-dir "$DIR" --memory-keyring --now 2026-12-17T19:40:00-05:00 update_worklog \
    '{"id":2,"startedAt":"2026-12-18T00:50:00+01:00"}' >/dev/null
expect_rows "both under the 18th" \
"Z-1|2026-12-18T00:30:00+01:00|2026-12-18|3600||pending|
Z-2|2026-12-18T00:50:00+01:00|2026-12-18|60||pending|" "$WORKLOGS"
TZ=America/New_York expect "the 18th's total" '{"ok":3660}' 2026-12-17T19:50:00-05:00 \
    get_day_total_seconds '{"date":"2026-12-18"}'

# --- Tray updates: one whose number is not above the last applied is not
# applied, and the answer says so with the last number, never a silent ok.
fresh tray
# (Without a desktop the tray says once on standard error that it does not run.)
expect_quiet() {  # expect_quiet WHAT EXPECTED COMMAND [JSON-ARGS]...: standard output only
    local what="$1" expected="$2" actual
    shift 2
    actual="$("$INVOKE" --data-dir "$DIR" --memory-keyring "$@" 2>/dev/null)"
    if [[ "$actual" != "$expected" ]]; then
        echo "FAIL: $what"
        echo "  expected: $expected"
        echo "  actual:   $actual"
        failures=$((failures + 1))
    fi
}
expect_quiet "a higher number, then a lower one" '{"ok":{"applied":true,"seq":5000}}
{"ok":{"applied":false,"seq":5000}}
{"ok":{"applied":true,"seq":5001}}' \
    timer_update_tray_state '{"iconName":"idle","titleParams":null,"seq":5000}' \
    --then timer_update_tray_state '{"iconName":"working","titleParams":null,"seq":12}' \
    --then timer_update_tray_state '{"iconName":"working","titleParams":null,"seq":5001}'

if ((failures > 0)); then
    echo "$failures check(s) failed"
    exit 1
fi
echo "timer stuck states: all checks passed"
