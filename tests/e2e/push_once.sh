#!/usr/bin/env bash
# A request that adds, changes or deletes a worklog in Jira is sent once, even
# when its answer is lost on a connection that had been kept alive: through
# zentik-invoke against the fake Jira on 127.0.0.1, behind a proxy that keeps
# the tool's connections alive, passes every request on, and for the chosen
# request lets Jira act on it but closes the connection without a byte of the
# answer. In every case:
#  - each request that is not a read went out once, on a connection of its
#    own; reads still share a kept connection;
#  - the lost answer leaves the row with an unknown outcome, and the next push
#    finds Jira's worklog and takes it instead of posting again.
# Cases: a day push of two rows whose second answer is lost; an "error" row
# pushed again (its list read, then its post lost); a move whose post on the
# new issue is lost, then the day's push.
set -euo pipefail

INVOKE="$1"
FAKE="$(dirname "$INVOKE")/fake-jira-server"
PROXY="$(dirname "$0")/fakes/lossy_proxy.py"
. "$(dirname "$0")/lib/jira_fixture.sh"

# start NAME FAULT...: a fake Jira with the issues ABC-1 and ABC-2, and the
# proxy in front of it with the given faults (see lossy_proxy.py).
start() {
  local name="$1"; shift
  "$FAKE" --port-file "$WORK/$name.jira.port" --log "$WORK/$name.jira.jsonl" --expect-auth "$AUTH" \
    --account-id "$ME" --issue ABC-1 --issue ABC-2 &
  PIDS+=($!)
  wait_port "$WORK/$name.jira.port"
  echo "http://127.0.0.1:$(cat "$WORK/$name.jira.port")" >"$WORK/$name.jira.url"
  python3 "$PROXY" "$(cat "$WORK/$name.jira.url")" "$WORK/$name.port" "$WORK/$name.jsonl" "$@" &
  PIDS+=($!)
  wait_port "$WORK/$name.port"
  echo "http://127.0.0.1:$(cat "$WORK/$name.port")" >"$WORK/$name.url"
}

# run NAME COMMAND...: one process, connected first, against the proxy; prints
# the replies after the connection's (with error codes).
run() {
  local name="$1"; shift
  "$INVOKE" --data-dir "$WORK/$name" --memory-keyring --error-codes settings_save_jira_config \
    "{\"baseUrl\":\"$(cat "$WORK/$name.url")\",\"email\":\"$EMAIL\",\"apiToken\":\"$TOKEN\"}" "$@" | tail -n +2
}

rows() {
  sqlite3 "$WORK/$1/jira-tracker.db" "SELECT id || ' ' || issue_key || ' ' || sync_status || ' ' || \
    ifnull(jira_worklog_id, '-') || ' ' || ifnull(sync_error_code, '-') || ' ' || \
    CASE WHEN push_attempt_at IS NULL THEN '-' ELSE 'marked' END FROM worklogs ORDER BY id"
}

# jira NAME [reads-shared]: the changes that reached the proxy (method, path
# after the issue part, how many), then the ids of the worklogs Jira holds on
# ABC-1 and ABC-2. Fails the test unless every change went out alone on a
# connection of its own, and (when asked) some read reused a kept connection.
jira() {
  python3 - "$WORK/$1.jsonl" "$(cat "$WORK/$1.jira.url")" "$AUTH" "${2:-}" <<'EOF' || fail "$1: connections"
import json, sys, urllib.request
log_file, base, auth, reads_shared = sys.argv[1:5]
log = [json.loads(l) for l in open(log_file)]
per_connection = {}
for e in log:
    per_connection.setdefault(e["connection"], []).append(e)
shared = [e for e in log if e["method"] != "GET" and len(per_connection[e["connection"]]) != 1]
if shared:
    sys.exit(f"changes sent on a shared connection: {shared}")
if reads_shared and not any(e["method"] == "GET" and e["place"] > 1 for e in log):
    sys.exit("no read reused a kept connection")
changes = {}
for e in log:
    if e["method"] != "GET":
        key = e["method"] + " " + e["path"].removeprefix("/rest/api/3/issue/")
        changes[key] = changes.get(key, 0) + 1
parts = [", ".join(f"{k} x{n}" for k, n in changes.items())]
for issue in ("ABC-1", "ABC-2"):
    req = urllib.request.Request(f"{base}/rest/api/3/issue/{issue}/worklog",
                                 headers={"Authorization": auth, "Accept": "application/json"})
    ids = [w["id"] for w in json.load(urllib.request.urlopen(req))["worklogs"]]
    parts.append(f"{issue}: " + (" ".join(ids) or "-"))
print(" | ".join(parts))
EOF
}

WL1='{"issueKey":"ABC-1","startedAt":"2024-03-05T09:00:00+01:00","durationSeconds":1500,"description":"Fixing"}'
WL2='{"issueKey":"ABC-1","startedAt":"2024-03-05T11:00:00+01:00","durationSeconds":1800,"description":"Testing"}'
DAY='{"date":"2024-03-05"}'
LOST="Request failed: Empty reply from server"
ok_day() { echo "{\"ok\":{\"total\":$1,\"success\":$2,\"failed\":$(($1 - $2)),\"errors\":[$3],\"successful_ids\":[$4]}}"; }

# 1. A day push of two rows after a read of the user: the second post's answer
#    is lost. Row 2 is "error"; its own push then finds and takes the worklog
#    the lost post added.
start day --lose "POST /rest/api/3/issue/ABC-1/worklog" 2
OUT="$(run day --then create_worklog "$WL1" --then create_worklog "$WL2" --then jira_get_myself \
  --then jira_push_all_pending "$DAY")"
expect_eq "$(tail -n 1 <<<"$OUT")" "$(ok_day 2 1 "\"ABC-1: $LOST\"" 1)" "day: the push"
expect_eq "$(jira day)" "POST ABC-1/worklog x2 | ABC-1: 10000 10001 | ABC-2: -" "day: Jira after the lost answer"
expect_eq "$(rows day)" "$(printf '1 ABC-1 synced 10000 - -\n2 ABC-1 error - network marked')" "day: rows after the lost answer"
expect_eq "$(run day --then jira_push_worklog '{"worklogId":2}')" '{"ok":null}' "day: push of the error row"
expect_eq "$(jira day reads-shared)" "POST ABC-1/worklog x2 | ABC-1: 10000 10001 | ABC-2: -" "day: Jira at the end"
expect_eq "$(rows day)" "$(printf '1 ABC-1 synced 10000 - -\n2 ABC-1 synced 10001 - -')" "day: rows at the end"

# 2. An "error" row (Jira refused its first post: nothing stored) pushed
#    again, posted without a search, and that post's answer is lost; the next
#    push reads the user and the issue's list and takes the worklog.
start again --refuse "POST /rest/api/3/issue/ABC-1/worklog" 1 --lose "POST /rest/api/3/issue/ABC-1/worklog" 2
expect_eq "$(run again --then create_worklog "$WL1" --then jira_push_worklog '{"worklogId":1}' | tail -n 1)" \
  '{"error":"Jira API error (500): Internal server error","code":"internal"}' "again: the refused push"
expect_eq "$(run again --then jira_push_worklog '{"worklogId":1}')" "{\"error\":\"$LOST\",\"code\":\"network\"}" \
  "again: the push whose answer is lost"
expect_eq "$(jira again reads-shared)" "POST ABC-1/worklog x2 | ABC-1: 10000 | ABC-2: -" "again: Jira after the lost answer"
expect_eq "$(rows again)" "1 ABC-1 error - network marked" "again: row after the lost answer"
expect_eq "$(run again --then jira_push_worklog '{"worklogId":1}')" '{"ok":null}' "again: the push that takes it"
expect_eq "$(jira again reads-shared)" "POST ABC-1/worklog x2 | ABC-1: 10000 | ABC-2: -" "again: Jira at the end"
expect_eq "$(rows again)" "1 ABC-1 synced 10000 - -" "again: row at the end"

# 3. A synced worklog moved to ABC-2 after a read: deleted from ABC-1, and the
#    post on ABC-2 has its answer lost. The row is a draft on ABC-2 that keeps
#    the unknown outcome, so the day's push finds the worklog there.
start move --lose "POST /rest/api/3/issue/ABC-2/worklog" 1
expect_eq "$(run move --then create_worklog "$WL1" --then jira_push_worklog '{"worklogId":1}' | tail -n 1)" \
  '{"ok":null}' "move: the first push"
expect_eq "$(run move --then jira_get_myself --then jira_move_worklog '{"worklogId":1,"newIssueKey":"ABC-2"}' | tail -n 1)" \
  "{\"error\":\"Deleted from the old task but couldn't be recreated on ABC-2 — kept as a pending draft: $LOST\",\"code\":\"network\"}" \
  "move: the move"
expect_eq "$(jira move)" "POST ABC-1/worklog x1, DELETE ABC-1/worklog/10000 x1, POST ABC-2/worklog x1 | ABC-1: - | ABC-2: 10001" \
  "move: Jira after the lost answer"
expect_eq "$(rows move)" "1 ABC-2 pending - network marked" "move: row after the lost answer"
expect_eq "$(run move --then jira_push_all_pending "$DAY")" "$(ok_day 1 1 "" 1)" "move: the day's push"
expect_eq "$(jira move reads-shared)" \
  "POST ABC-1/worklog x1, DELETE ABC-1/worklog/10000 x1, POST ABC-2/worklog x1 | ABC-1: - | ABC-2: 10001" \
  "move: Jira at the end"
expect_eq "$(rows move)" "1 ABC-2 synced 10001 - -" "move: row at the end"
echo "push once: ok"
