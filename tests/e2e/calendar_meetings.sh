#!/usr/bin/env bash
# Meetings of a seeded calendar as the calendar window drives them, one
# zentik-invoke process per command against one database file: the day's
# undecided meetings, logging one as a worklog with its rules, ignoring a bound
# series and undoing it, and the meeting's return after its worklog is deleted.
# Usage: calendar_meetings.sh PATH-TO-ZENTIK-INVOKE
set -u

INVOKE="$1"
# The machine's zone differs from the meetings' offsets on purpose.
export TZ=America/New_York
DIR="$(mktemp -d)"
trap 'rm -rf "$DIR"' EXIT
DB="$DIR/jira-tracker.db"
NOW=2025-03-05T12:00:00+01:00
failures=0

fail() {
    echo "FAIL: $1"
    echo "  expected: $2"
    echo "  actual:   $3"
    failures=$((failures + 1))
}

# invoke COMMAND [JSON-ARGS]: the reply line
invoke() { "$INVOKE" --data-dir "$DIR" --memory-keyring --now "$NOW" "$@" 2>&1; }

# expect WHAT EXPECTED COMMAND [JSON-ARGS]
expect() {
    local what="$1" expected="$2" actual
    shift 2
    actual="$(invoke "$@")"
    [[ "$actual" == "$expected" ]] || fail "$what" "$expected" "$actual"
}

# expect_ok WHAT COMMAND [JSON-ARGS]: any successful reply
expect_ok() {
    local what="$1" actual
    shift
    actual="$(invoke "$@")"
    [[ "$actual" == '{"ok":'* ]] || fail "$what" '{"ok":...}' "$actual"
}

# expect_ids WHAT EXPECTED-IDS FROM TO: the ids calendar_events_range lists, comma-separated
expect_ids() {
    local what="$1" expected="$2" actual
    actual="$(invoke calendar_events_range "{\"dateFrom\":\"$3\",\"dateTo\":\"$4\"}" |
        python3 -c 'import json,sys; r=json.load(sys.stdin); print(",".join(str(e["id"]) for e in r["ok"]) if "ok" in r else r)')"
    [[ "$actual" == "$expected" ]] || fail "$what" "$expected" "$actual"
}

# expect_rows WHAT EXPECTED SQL
expect_rows() {
    local what="$1" expected="$2" actual
    actual="$(sqlite3 "$DB" "$3")"
    [[ "$actual" == "$expected" ]] || fail "$what" "$expected" "$actual"
}

# --- A fresh data directory, migrated by a first command, then seeded.
expect "no rules on a fresh database" '{"ok":[]}' calendar_rules_list
sqlite3 "$DB" <<'SQL'
INSERT INTO settings (key, value) VALUES ('jira_site_url', 'https://acme.atlassian.net');
INSERT INTO calendar_accounts (id, provider, label, external_id) VALUES
  (1, 'google', 'me@gmail.com', 'g1'), (2, 'microsoft', 'me@corp.com', 'm1');
INSERT INTO calendar_calendars (id, account_id, external_id, name, color, selected) VALUES
  (1, 1, 'primary', 'Work', '#4285f4', 1), (2, 2, 'AAMk', 'Calendar', NULL, 1), (3, 1, 'hol', 'Holidays', NULL, 0);
INSERT INTO calendar_events (id, calendar_id, external_id, series_id, title, starts_at, ends_at, all_day,
                             my_response, transparency, is_cancelled) VALUES
  (1, 1, 'e1', 'weekly-1', 'Weekly Sync — Team Alpha (Mon 12.05)', '2025-03-04T23:30:00+01:00', '2025-03-05T00:15:00+01:00', 0, 'accepted', 'busy', 0),
  (2, 1, 'e2', NULL, 'Design review', '2025-03-04T10:00:00+02:00', '2025-03-04T11:00:00+02:00', 0, 'accepted', 'busy', 0),
  (3, 2, 'e3', NULL, 'Design review', '2025-03-04T08:00:00+00:00', '2025-03-04T09:00:00+00:00', 0, 'accepted', 'busy', 0),
  (4, 1, 'e4', NULL, 'Standup', '2025-03-04T09:30:00+01:00', '2025-03-04T09:45:00+01:00', 0, 'accepted', 'busy', 0),
  (5, 1, 'e5', NULL, 'Holiday', '2025-03-04T00:00:00+01:00', '2025-03-05T00:00:00+01:00', 1, 'accepted', 'busy', 0),
  (6, 1, 'e6', NULL, 'Declined', '2025-03-04T12:00:00+01:00', '2025-03-04T13:00:00+01:00', 0, 'declined', 'busy', 0),
  (7, 1, 'e7', NULL, 'Focus', '2025-03-04T13:00:00+01:00', '2025-03-04T14:00:00+01:00', 0, 'accepted', 'free', 0),
  (8, 1, 'e8', NULL, 'Coffee', '2025-03-04T14:00:00+01:00', '2025-03-04T14:03:00+01:00', 0, 'accepted', 'busy', 0),
  (9, 3, 'e9', NULL, 'Deselected', '2025-03-04T15:00:00+01:00', '2025-03-04T16:00:00+01:00', 0, 'accepted', 'busy', 0),
  (10, 1, 'e10', NULL, 'Cancelled', '2025-03-04T15:00:00+01:00', '2025-03-04T16:00:00+01:00', 0, 'accepted', 'busy', 1),
  (11, 1, 'e11', NULL, 'Tomorrow', '2025-03-05T00:10:00+01:00', '2025-03-05T01:00:00+01:00', 0, 'accepted', 'busy', 0),
  (12, 1, 'e12', 'retro-1', 'Sprint retro', '2025-03-04T16:00:00+01:00', '2025-03-04T17:00:00+01:00', 0, 'tentative', 'busy', 0);
INSERT INTO calendar_bind_rules (workspace_id, match_kind, match_value, issue_key, hits, last_used_at, title) VALUES
  ('https://acme.atlassian.net', 'series', 'retro-1', 'PROJ-3', 5, '2025-01-02 03:04:05', 'Retro');
SQL

# --- The day's meetings: filters applied, ordered by instant across offsets
# (2 and 3 start at 08:00 UTC; 4 at 08:30 UTC; the late meeting at 22:30 UTC).
expect_ids "one day" "2,3,4,12,1" 2025-03-04 2025-03-04
expect_ids "the next day" "11" 2025-03-05 2025-03-05
expect "bad date" '{"error":"Invalid date: 2025-02-30"}' calendar_events_range '{"dateFrom":"2025-02-30","dateTo":"2025-03-04"}'

# --- Logging the late meeting: 45 minutes on the day of its own offset, pending, with both rules.
expect_ok "log the late meeting" calendar_log_event '{"eventId":1,"issueKey":" PROJ-7 ","source":"manual","remember":true}'
reply="$(invoke get_worklogs)"
python3 - "$reply" <<'PY' || failures=$((failures + 1))
import json, sys
w = json.loads(sys.argv[1])["ok"]
assert len(w) == 1, w
w = w[0]
want = {"issue_key": "PROJ-7", "started_at": "2025-03-04T23:30:00+01:00", "duration_seconds": 2700,
        "sync_status": "pending", "description": "Weekly Sync — Team Alpha (Mon 12.05)",
        "calendar_event_title": "Weekly Sync — Team Alpha (Mon 12.05)", "calendar_event_color": "#4285f4"}
for k, v in want.items():
    if w[k] != v:
        print(f"FAIL: logged worklog {k}: expected {v!r}, got {w[k]!r}")
        sys.exit(1)
PY
expect_rows "worklog day" "2025-03-04|2700|pending" "SELECT started_date, duration_seconds, sync_status FROM worklogs"
expect_rows "decision" "1|logged|PROJ-7|1|manual" "SELECT event_id, status, issue_key, worklog_id, source FROM calendar_event_decisions"
expect_rows "rules" "series|weekly-1|PROJ-7|1|Weekly Sync — Team Alpha (Mon 12.05)
title|weekly sync team alpha|PROJ-7|1|" \
    "SELECT match_kind, match_value, issue_key, hits, title FROM calendar_bind_rules WHERE match_value <> 'retro-1' ORDER BY id"
expect_ids "logged meeting gone" "2,3,4,12" 2025-03-04 2025-03-04
expect "log twice" '{"error":"Calendar event already has a decision"}' \
    calendar_log_event '{"eventId":1,"issueKey":"PROJ-7","source":"manual","remember":true}'
expect "bad source" '{"error":"Invalid source: Manual"}' \
    calendar_log_event '{"eventId":2,"issueKey":"PROJ-7","source":"Manual","remember":false}'

# --- Ignoring one copy of a meeting in two calendars removes both.
expect "ignore one copy" '{"ok":{"event_id":3,"series_rule":null}}' calendar_ignore_event '{"eventId":3,"alwaysForSeries":false}'
expect_ids "both copies gone" "4,12" 2025-03-04 2025-03-04
expect "restore it" '{"ok":null}' calendar_restore_event '{"eventId":3}'
expect "restore twice" '{"error":"Calendar event is not ignored"}' calendar_restore_event '{"eventId":3}'

# --- Ignoring a bound series, then undoing it from the receipt: the rule is exactly as before.
rule_before="$(sqlite3 "$DB" "SELECT id, workspace_id, match_kind, match_value, issue_key, hits, last_used_at, title FROM calendar_bind_rules WHERE match_value = 'retro-1'")"
receipt="$(invoke calendar_ignore_event '{"eventId":12,"alwaysForSeries":true}')"
expected_receipt='{"ok":{"event_id":12,"series_rule":{"series_id":"retro-1","before":{"issue_key":"PROJ-3","hits":5,"last_used_at":"2025-01-02 03:04:05","title":"Retro"}}}}'
[[ "$receipt" == "$expected_receipt" ]] || fail "ignore a bound series" "$expected_receipt" "$receipt"
expect_rows "series hidden" "|6|Sprint retro" "SELECT issue_key, hits, title FROM calendar_bind_rules WHERE match_value = 'retro-1'"
expect_ids "ignored meeting gone" "2,3,4" 2025-03-04 2025-03-04
receipt_only="$(python3 -c 'import json,sys; print(json.dumps({"receipt": json.loads(sys.argv[1])["ok"]}))' "$receipt")"
expect "undo" '{"ok":null}' calendar_undo_ignore "$receipt_only"
expect_rows "rule exactly as before" "$rule_before" \
    "SELECT id, workspace_id, match_kind, match_value, issue_key, hits, last_used_at, title FROM calendar_bind_rules WHERE match_value = 'retro-1'"
expect_rows "no ignore left" "" "SELECT * FROM calendar_event_decisions WHERE status = 'ignored'"
expect_ids "meeting back" "2,3,4,12" 2025-03-04 2025-03-04

# --- Deleting the logged worklog brings the meeting back; logging again replaces the stale decision.
expect "delete worklog" '{"ok":null}' delete_worklog '{"id":1}'
expect_ids "meeting back after delete" "2,3,4,12,1" 2025-03-04 2025-03-04
expect_ok "log again" calendar_log_event '{"eventId":1,"issueKey":"PROJ-8","source":"rule_series","remember":false}'
expect_rows "new decision" "1|logged|PROJ-8|2|rule_series" "SELECT event_id, status, issue_key, worklog_id, source FROM calendar_event_decisions"

if ((failures > 0)); then
    echo "$failures failure(s)"
    exit 1
fi
echo "calendar meetings: ok"
