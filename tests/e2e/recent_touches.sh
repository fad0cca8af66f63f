#!/usr/bin/env bash
# The recent-work feed through zentik-invoke against a fake Jira on 127.0.0.1:
# one day's status change and comment come back as touches, oldest first,
# with the status categories and nothing marked incomplete; a second call in
# the same process asks Jira for the user and the statuses no more.
set -euo pipefail

INVOKE="$1"
FAKE="$(dirname "$INVOKE")/fake-jira-server"
. "$(dirname "$0")/lib/jira_fixture.sh"

cat >"$WORK/statuses.json" <<JSON
[{"id":"1","name":"To Do","statusCategory":{"id":2,"key":"new","name":"To Do"}},
 {"id":"3","name":"In Progress","statusCategory":{"id":4,"key":"indeterminate","name":"In Progress"}}]
JSON
# ABC-1: my move to In Progress at 10:15, my comment at 11:30, a colleague's
# comment, and my change of the day before (outside the day).
cat >"$WORK/activity.json" <<JSON
{"issues":[{"id":"10001","key":"ABC-1","fields":{
   "summary":"Login page","status":{"name":"In Progress","id":"3"},"issuetype":{"name":"Task"},
   "created":"2024-03-01T09:00:00.000+0100","creator":{"accountId":"acc-colleague"},
   "comment":{"startAt":0,"maxResults":2,"total":2,"comments":[
     {"id":"100","author":{"accountId":"$ME"},"created":"2024-03-05T11:30:00.000+0100",
      "body":{"type":"doc","version":1,"content":[{"type":"paragraph","content":[{"type":"text","text":"Looks good"}]}]}},
     {"id":"101","author":{"accountId":"acc-colleague"},"created":"2024-03-05T11:40:00.000+0100",
      "body":{"type":"doc","version":1,"content":[{"type":"paragraph","content":[{"type":"text","text":"Thanks"}]}]}}]}},
 "changelog":{"startAt":0,"maxResults":2,"total":2,"histories":[
   {"id":"1","author":{"accountId":"$ME"},"created":"2024-03-04T22:30:00.000+0100",
    "items":[{"field":"summary","fieldtype":"jira","fromString":"Login","toString":"Login page"}]},
   {"id":"2","author":{"accountId":"$ME"},"created":"2024-03-05T10:15:30.000+0100",
    "items":[{"field":"status","fieldtype":"jira","from":"1","fromString":"To Do","to":"3","toString":"In Progress"}]}]}}]}
JSON

"$FAKE" --port-file "$WORK/port" --log "$WORK/requests.jsonl" --expect-auth "$AUTH" --account-id "$ME" \
  --activity "$WORK/activity.json" --statuses "$WORK/statuses.json" &
SERVER_PID=$!
PIDS+=("$SERVER_PID")
for _ in $(seq 200); do [ -s "$WORK/port" ] && break; sleep 0.05; done
[ -s "$WORK/port" ] || fail "fake Jira did not start"
BASE="http://127.0.0.1:$(cat "$WORK/port")"

"$INVOKE" --data-dir "$WORK/data" --memory-keyring \
  settings_save_jira_config "{\"baseUrl\":\"$BASE\",\"email\":\"$EMAIL\",\"apiToken\":\"$TOKEN\"}" \
  --then jira_fetch_recent_touches '{"from":"2024-03-05","to":"2024-03-05"}' \
  --then jira_fetch_recent_touches '{"from":"2024-03-05","to":"2024-03-05"}' >"$WORK/out" 2>"$WORK/err"

EXPECTED='{"ok":{"touches":[{"timestamp":"2024-03-05T10:15:30.000+0100","issue_key":"ABC-1","kind":"status","label":"To Do → In Progress","transition":{"fromStatusId":"1","toStatusId":"3","fromCategory":"todo","toCategory":"in_progress"}},{"timestamp":"2024-03-05T11:30:00.000+0100","issue_key":"ABC-1","kind":"comment","label":"Commented: «Looks good»","transition":null}],"issues":[{"issue_key":"ABC-1","summary":"Login page","status":"In Progress","issue_type":"Task","parent_key":null,"parent_summary":null}],"partial":{"searchCapped":false,"incompleteIssueKeys":[],"repairCapped":false,"statusCategoriesUnavailable":false,"droppedTimestamps":0}}}'
expect_eq "$(sed -n 2p "$WORK/out")" "$EXPECTED" "first fetch"
expect_eq "$(sed -n 3p "$WORK/out")" "$EXPECTED" "second fetch"
if grep -q "$ME" "$WORK/err"; then fail "the account id reached standard error: $(cat "$WORK/err")"; fi

kill "$SERVER_PID"; wait "$SERVER_PID" || true
python3 - "$WORK/requests.jsonl" "$ME" <<'PY' || fail "recorded requests"
import json, sys
reqs = [json.loads(l) for l in open(sys.argv[1])]
count = lambda m, p: len([r for r in reqs if r["method"] == m and r["path"] == p])
assert count("GET", "/rest/api/3/status") == 1, reqs
searches = [json.loads(r["body"]) for r in reqs if r["path"] == "/rest/api/3/search/jql"]
assert len(searches) == 2, searches
assert searches[0] == {"jql": 'issueKey IN updatedBy("%s", "2024-03-04", "2024-03-06") ORDER BY updated DESC' % sys.argv[2],
                       "fields": ["summary", "status", "issuetype", "parent", "comment", "created", "creator"],
                       "expand": "changelog", "maxResults": 100}, searches[0]
PY
echo "recent_touches: ok"
