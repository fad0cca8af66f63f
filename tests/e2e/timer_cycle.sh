#!/usr/bin/env bash
# The whole timer cycle as a user drives it, one zentik-invoke process per
# command against one database file, with the clock pinned by --now.
# Usage: timer_cycle.sh PATH-TO-ZENTIK-INVOKE
set -u

INVOKE="$1"
export TZ=Europe/Berlin
DIR="$(mktemp -d)"
trap 'rm -rf "$DIR"' EXIT
DB="$DIR/jira-tracker.db"
failures=0

. "$(dirname "$0")/lib/timer_checks.sh"

NO_TIMER='{"error":"No active timer"}'

# --- No timer yet: reads are empty, stops are quiet, the rest are refused.
expect "state without timer" '{"ok":null}' 2024-05-02T08:55:00+02:00 timer_get_state
expect "pause without timer" "$NO_TIMER" 2024-05-02T08:55:00+02:00 timer_pause
expect "resume without timer" "$NO_TIMER" 2024-05-02T08:55:00+02:00 timer_resume
expect "split without timer" "$NO_TIMER" 2024-05-02T08:55:00+02:00 timer_split_idle '{"end":"2024-05-02T06:50:00Z"}'
expect "stop without timer" '{"ok":null}' 2024-05-02T08:55:00+02:00 timer_stop
expect "stop_at without timer" '{"ok":null}' 2024-05-02T08:55:00+02:00 timer_stop_at '{"end":"2024-05-02T06:50:00Z"}'
expect "idle seconds" '{"ok":null}' 2024-05-02T08:55:00+02:00 get_idle_seconds

# --- Start, note, pause.
expect "start" \
    '{"ok":{"issue_key":"ABC-1","started_at":"2024-05-02T09:00:00+02:00","is_paused":false,"description":"","prior_segments_secs":0}}' \
    2024-05-02T09:00:00+02:00 timer_start '{"issueKey":"ABC-1"}'
expect "resume while running" '{"error":"Timer is not paused"}' 2024-05-02T09:05:00+02:00 timer_resume
expect "note" '{"ok":null}' 2024-05-02T09:10:00+02:00 timer_update_description \
    '{"description":"Writing tests","issueKey":"ABC-1","startedAt":"2024-05-02T09:00:00+02:00"}'
expect "day total while running" '{"ok":1200}' 2024-05-02T09:20:00+02:00 get_day_total_seconds '{"date":"2024-05-02"}'
expect "pause" \
    '{"ok":{"issue_key":"ABC-1","started_at":null,"is_paused":true,"description":"Writing tests","prior_segments_secs":1530}}' \
    2024-05-02T09:25:30+02:00 timer_pause
expect "pause while paused" '{"error":"Timer is already paused"}' 2024-05-02T09:30:00+02:00 timer_pause
expect "split while paused" '{"error":"Timer is paused"}' 2024-05-02T09:30:00+02:00 timer_split_idle '{"end":"2024-05-02T07:20:00Z"}'
expect "state while paused" \
    '{"ok":{"issue_key":"ABC-1","started_at":null,"is_paused":true,"description":"Writing tests","prior_segments_secs":1530}}' \
    2024-05-02T09:35:00+02:00 timer_get_state
expect "day total while paused" '{"ok":1530}' 2024-05-02T09:35:00+02:00 get_day_total_seconds '{"date":"2024-05-02"}'

# --- Resume, go idle at 10:10, come back at 10:30: the idle stretch is dropped.
expect "resume" \
    '{"ok":{"issue_key":"ABC-1","started_at":"2024-05-02T09:40:00+02:00","is_paused":false,"description":"Writing tests","prior_segments_secs":1530}}' \
    2024-05-02T09:40:00+02:00 timer_resume
expect "split with an end that is not RFC 3339" '{"error":"Invalid end: premature end of input"}' \
    2024-05-02T10:30:00+02:00 timer_split_idle '{"end":"2024-05-02T10:10:00"}'
expect "split idle" \
    '{"ok":{"issue_key":"ABC-1","started_at":"2024-05-02T10:30:00+02:00","is_paused":false,"description":"Writing tests","prior_segments_secs":3330}}' \
    2024-05-02T10:30:00+02:00 timer_split_idle '{"end":"2024-05-02T08:10:00Z"}'

# --- Stop; then a replaced timer; then a stop at a given (future) time.
expect "stop_at with an end that is not RFC 3339" '{"error":"Invalid end: input contains invalid characters"}' \
    2024-05-02T11:00:00+02:00 timer_stop_at '{"end":"2024-05-02 11:00"}'
expect "stop" '{"ok":{"id":3,"issue_key":"ABC-1","duration_seconds":1800}}' 2024-05-02T11:00:00+02:00 timer_stop
expect "state after stop" '{"ok":null}' 2024-05-02T11:00:00+02:00 timer_get_state
expect "start another issue" \
    '{"ok":{"issue_key":"XYZ-2","started_at":"2024-05-02T11:05:00.250+02:00","is_paused":false,"description":"","prior_segments_secs":0}}' \
    2024-05-02T11:05:00.250+02:00 timer_start '{"issueKey":"XYZ-2"}'
expect "start replaces the running timer" \
    '{"ok":{"issue_key":"ABC-1","started_at":"2024-05-02T11:20:00+02:00","is_paused":false,"description":"","prior_segments_secs":0}}' \
    2024-05-02T11:20:00+02:00 timer_start '{"issueKey":"ABC-1"}'
expect "stop_at in the future stops now" '{"ok":{"id":5,"issue_key":"ABC-1","duration_seconds":1800}}' \
    2024-05-02T11:50:00+02:00 timer_stop_at '{"end":"2024-05-02T10:30:00Z"}'

# --- Before the start: nothing is saved; a paused timer stops without a worklog.
expect "start for an early stop" \
    '{"ok":{"issue_key":"ABC-1","started_at":"2024-05-02T13:00:00+02:00","is_paused":false,"description":"","prior_segments_secs":0}}' \
    2024-05-02T13:00:00+02:00 timer_start '{"issueKey":"ABC-1"}'
expect "stop_at before the start" '{"ok":null}' 2024-05-02T13:10:00+02:00 timer_stop_at '{"end":"2024-05-02T10:00:00Z"}'
expect "start to pause" \
    '{"ok":{"issue_key":"ABC-1","started_at":"2024-05-02T14:00:00+02:00","is_paused":false,"description":"","prior_segments_secs":0}}' \
    2024-05-02T14:00:00+02:00 timer_start '{"issueKey":"ABC-1"}'
expect "pause before stop" \
    '{"ok":{"issue_key":"ABC-1","started_at":null,"is_paused":true,"description":"","prior_segments_secs":600}}' \
    2024-05-02T14:10:00+02:00 timer_pause
expect "stop_at while paused ignores the end" '{"ok":null}' 2024-05-02T14:20:00+02:00 timer_stop_at '{"end":"whenever"}'

# --- Across midnight: one worklog under the day it started.
expect "late start" \
    '{"ok":{"issue_key":"XYZ-2","started_at":"2024-05-02T23:30:00+02:00","is_paused":false,"description":"","prior_segments_secs":0}}' \
    2024-05-02T23:30:00+02:00 timer_start '{"issueKey":"XYZ-2"}'
expect "running segment counts under its start day" '{"ok":0}' 2024-05-03T00:30:00+02:00 get_day_total_seconds '{"date":"2024-05-03"}'
expect "stop after midnight" '{"ok":{"id":7,"issue_key":"XYZ-2","duration_seconds":4500}}' \
    2024-05-03T01:00:00+02:00 timer_stop_at '{"end":"2024-05-02T22:45:00Z"}'

# --- Across the spring DST change (02:00 CET -> 03:00 CEST on 2024-03-31).
expect "start before the change" \
    '{"ok":{"issue_key":"DST-1","started_at":"2024-03-31T01:30:00+01:00","is_paused":false,"description":"","prior_segments_secs":0}}' \
    2024-03-31T00:30:00Z timer_start '{"issueKey":"DST-1"}'
expect "stop after the change" '{"ok":{"id":8,"issue_key":"DST-1","duration_seconds":3600}}' \
    2024-03-31T03:30:00+02:00 timer_stop

expect_rows "the worklogs of the cycle" \
"1|ABC-1|2024-05-02T09:00:00+02:00|2024-05-02|1530|Writing tests|pending
2|ABC-1|2024-05-02T09:40:00+02:00|2024-05-02|1800|Writing tests|pending
3|ABC-1|2024-05-02T10:30:00+02:00|2024-05-02|1800|Writing tests|pending
4|XYZ-2|2024-05-02T11:05:00.250+02:00|2024-05-02|899||pending
5|ABC-1|2024-05-02T11:20:00+02:00|2024-05-02|1800||pending
6|ABC-1|2024-05-02T14:00:00+02:00|2024-05-02|600||pending
7|XYZ-2|2024-05-02T23:30:00+02:00|2024-05-02|4500||pending
8|DST-1|2024-03-31T01:30:00+01:00|2024-03-31|3600||pending" \
    "SELECT id, issue_key, started_at, started_date, duration_seconds, description, sync_status FROM worklogs ORDER BY id"
expect "day total" '{"ok":12929}' 2024-05-03T09:00:00+02:00 get_day_total_seconds '{"date":"2024-05-02"}'
expect "pending by issue" '{"ok":{"ABC-1":7530,"DST-1":3600,"XYZ-2":5399}}' 2024-05-03T09:00:00+02:00 get_pending_seconds_by_issue

# --- A running row without a start: each closing command refuses it and changes nothing.
sqlite3 "$DB" "INSERT INTO active_timer (id, issue_key, started_at, is_paused, description, prior_segments_secs) VALUES (1, 'BRK-1', NULL, 0, '', 0)"
for cmd in timer_pause timer_stop; do
    expect "$cmd on a running timer without start" '{"error":"Running timer without started_at"}' \
        2024-05-03T09:00:00+02:00 "$cmd"
done
for cmd in timer_stop_at timer_split_idle; do
    expect "$cmd on a running timer without start" '{"error":"Running timer without started_at"}' \
        2024-05-03T09:00:00+02:00 "$cmd" '{"end":"2024-05-03T06:00:00Z"}'
done
expect "resume on a running timer without start" '{"error":"Timer is not paused"}' 2024-05-03T09:00:00+02:00 timer_resume
expect_rows "no worklog from a running row without a start" "8" "SELECT COUNT(*) FROM worklogs"
# A start that cannot be read does not block: its stretch is kept "error"
# (timer_stuck_states.sh holds the rest of it).
sqlite3 "$DB" "UPDATE active_timer SET started_at = '09:00'"
expect "pause with an unreadable start" \
    '{"ok":{"issue_key":"BRK-1","started_at":null,"is_paused":true,"description":"","prior_segments_secs":0}}' \
    2024-05-03T09:00:00+02:00 timer_pause
expect_rows "its stretch kept to be mended" "9|BRK-1|09:00|2024-05-03|0|error" \
    "SELECT id, issue_key, started_at, started_date, duration_seconds, sync_status FROM worklogs WHERE id > 8"

if ((failures > 0)); then
    echo "$failures check(s) failed"
    exit 1
fi
echo "timer cycle: all checks passed"
