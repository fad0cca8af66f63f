#!/usr/bin/env bash
# Pushing and importing worklogs through zentik-invoke against a fake Jira on
# 127.0.0.1 that remembers what it is sent: pending worklogs end "synced" with
# Jira's ids and a second push sends nothing; importing the same range twice
# changes nothing the second time.
set -euo pipefail

INVOKE="$1"
FAKE="$(dirname "$INVOKE")/fake-jira-server"
. "$(dirname "$0")/lib/jira_fixture.sh"

# Jira already holds one worklog of mine (ids 10000 on) and one of a colleague.
"$FAKE" --port-file "$WORK/port" --log "$WORK/requests.jsonl" --expect-auth "$AUTH" --account-id "$ME" \
  --issue ABC-1 --issue ABC-2 \
  --worklog "ABC-2,$ME,2024-03-05T12:00:00.000+0000,1800" \
  --worklog "ABC-1,acc-colleague,2024-03-05T08:00:00.000+0000,600" &
SERVER_PID=$!
PIDS+=("$SERVER_PID")
for _ in $(seq 200); do [ -s "$WORK/port" ] && break; sleep 0.05; done
[ -s "$WORK/port" ] || fail "fake Jira did not start"
BASE="http://127.0.0.1:$(cat "$WORK/port")"
DB="$WORK/data/jira-tracker.db"

# Each process connects first: the token lives in its in-memory keyring only.
run() {
  "$INVOKE" --data-dir "$WORK/data" --memory-keyring \
    settings_save_jira_config "{\"baseUrl\":\"$BASE\",\"email\":\"$EMAIL\",\"apiToken\":\"$TOKEN\"}" "$@" | tail -n +2
}
rows() { sqlite3 "$DB" "SELECT id, issue_key, started_at, duration_seconds, description, sync_status, \
  ifnull(jira_worklog_id, '-'), ifnull(jira_updated_at, '-') FROM worklogs ORDER BY id"; }

# 1. Two pending worklogs of one day, pushed.
OUT="$(run --then create_worklog '{"issueKey":"ABC-1","startedAt":"2024-03-05T09:00:00+01:00","durationSeconds":1500,"description":"Fixing the login"}' \
  --then create_worklog '{"issueKey":"ABC-2","startedAt":"2024-03-05T10:00:00+01:00","durationSeconds":61}' \
  --then jira_push_all_pending '{"date":"2024-03-05"}')"
expect_eq "$(sed -n 3p <<<"$OUT")" '{"ok":{"total":2,"success":2,"failed":0,"errors":[],"successful_ids":[1,2]}}' "first push"
expect_eq "$(sqlite3 "$DB" "SELECT id || ' ' || sync_status || ' ' || jira_worklog_id || ' ' || ifnull(sync_error, '-') FROM worklogs ORDER BY id")" \
  "$(printf '1 synced 10002 -\n2 synced 10003 -')" "rows after the push"

# 2. A second push sends nothing.
expect_eq "$(run --then jira_push_all_pending '{"date":"2024-03-05"}')" \
  '{"ok":{"total":0,"success":0,"failed":0,"errors":[],"successful_ids":[]}}' "second push"

# 3. Import the range: my worklog from Jira comes in, the pushed ones are known.
expect_eq "$(run --then jira_import_worklogs_range '{"dateFrom":"2024-03-04","dateTo":"2024-03-06"}')" \
  '{"ok":{"imported":1,"updated":0,"deleted":0,"skipped":2,"issues_checked":2,"warnings":[]}}' "first import"
BEFORE="$(rows)"
expect_eq "$(sqlite3 "$DB" "SELECT issue_key || ' ' || started_at || ' ' || duration_seconds || ' ' || jira_worklog_id FROM worklogs WHERE id = 3")" \
  "ABC-2 2024-03-05T13:00:00+01:00 1800 10000" "imported row"

# 4. The same import again changes nothing.
expect_eq "$(run --then jira_import_worklogs_range '{"dateFrom":"2024-03-04","dateTo":"2024-03-06"}')" \
  '{"ok":{"imported":0,"updated":0,"deleted":0,"skipped":3,"issues_checked":2,"warnings":[]}}' "second import"
expect_eq "$(rows)" "$BEFORE" "rows after the second import"

# What Jira received: exactly two added worklogs, in Jira's start form, with the Basic header.
kill "$SERVER_PID"; wait "$SERVER_PID" || true
python3 - "$WORK/requests.jsonl" "$AUTH" <<'PY' || fail "recorded requests"
import json, sys
reqs = [json.loads(l) for l in open(sys.argv[1])]
adds = [r for r in reqs if r["method"] == "POST" and r["path"].endswith("/worklog")]
assert [(r["path"], r["query"]) for r in adds] == [
    ("/rest/api/3/issue/ABC-1/worklog", ""), ("/rest/api/3/issue/ABC-2/worklog", "")], adds
bodies = [json.loads(r["body"]) for r in adds]
assert bodies[0] == {"timeSpentSeconds": 1500, "started": "2024-03-05T09:00:00.000+0100",
                     "comment": {"type": "doc", "version": 1, "content": [{"type": "paragraph", "content": [
                         {"type": "text", "text": "Fixing the login"}]}]}}, bodies[0]
assert bodies[1] == {"timeSpentSeconds": 120, "started": "2024-03-05T10:00:00.000+0100"}, bodies[1]
assert all(r["headers"]["Authorization"] == sys.argv[2] for r in reqs)
assert not [r for r in reqs if r["method"] in ("PUT", "DELETE")], reqs
PY
echo "jira_sync: ok"
