#!/usr/bin/env bash
# Partners that misbehave, through zentik-invoke against fake Jira and vendor
# servers on 127.0.0.1: redirects reach no other port and leave nothing
# behind, a ".." issue key is refused before any request, a 100 MB answer ends
# with an error, an unreadable 201 is adopted by the next push instead of
# posted twice, and an edit sent during a slow push leaves the row and Jira agreeing.
set -euo pipefail

INVOKE="$1"
FAKE="$(dirname "$INVOKE")/fake-jira-server"
. "$(dirname "$0")/lib/jira_fixture.sh"

# start NAME ARGS...: a fake on its own port; its address in $WORK/NAME.url.
start() {
  local name="$1"; shift
  "$FAKE" --port-file "$WORK/$name.port" --log "$WORK/$name.jsonl" --expect-auth "$AUTH" --issue ABC-1 "$@" &
  PIDS+=($!)
  eval "PID_$name=$!"
  for _ in $(seq 200); do [ -s "$WORK/$name.port" ] && break; sleep 0.05; done
  [ -s "$WORK/$name.port" ] || fail "fake $name did not start"
  echo "http://127.0.0.1:$(cat "$WORK/$name.port")" >"$WORK/$name.url"
}
url() { cat "$WORK/$1.url"; }
# stop NAME: ends the fake, which writes the requests it received.
stop() { local v="PID_$1"; kill "${!v}"; wait "${!v}" 2>/dev/null || true; }
requests() { [ -f "$WORK/$1.jsonl" ] && wc -l <"$WORK/$1.jsonl" || echo 0; }

# Each scenario has its own data directory; every process connects first.
run() {
  local data="$1" base="$2"; shift 2
  "$INVOKE" --data-dir "$WORK/$data" --memory-keyring \
    settings_save_jira_config "{\"baseUrl\":\"$base\",\"email\":\"$EMAIL\",\"apiToken\":\"$TOKEN\"}" "$@" | tail -n +2
}
row() { sqlite3 "$WORK/$1/jira-tracker.db" "SELECT sync_status || ' ' || ifnull(jira_worklog_id, '-') || ' ' || duration_seconds || ' ' || description FROM worklogs WHERE id = 1"; }
WL='{"issueKey":"ABC-1","startedAt":"2024-03-05T09:00:00+01:00","durationSeconds":1500,"description":"Fixing"}'

# Another loopback port that would take anything it is sent.
start elsewhere
ELSE="$(url elsewhere)"

# 1. A redirect on the token refresh: the refresh token never leaves, nothing is stored.
start vendor --answer 'POST,/api/v1/jira/oauth/poll,200,{"access_token":"acc-1","refresh_token":"refresh-SECRET","expires_in":1}' \
  --redirect "POST,/api/v1/jira/oauth/refresh,307,$ELSE/api/v1/jira/oauth/refresh"
OUT="$("$INVOKE" --data-dir "$WORK/oauth" --memory-keyring --vendor-url "$(url vendor)" \
  jira_oauth_poll '{"deviceCode":"dev-1"}' --then jira_oauth_list_sites)" || true
expect_eq "$(sed -n 1p <<<"$OUT")" '{"ok":{"status":"approved"}}' "sign-in"
expect_eq "$(sed -n 2p <<<"$OUT")" '{"error":"Could not refresh Jira authorization (server error 307). Will retry."}' "redirected refresh"
EXPIRES="$(sqlite3 "$WORK/oauth/jira-tracker.db" "SELECT value FROM settings WHERE key = 'jira_oauth_expires_at'")"
[ -n "$EXPIRES" ] || fail "the first token's expiry is kept"

# 2. A redirect on a worklog POST (307 and 308): the row stays unsynced.
for status in 307 308; do
  start "jira$status" --redirect "POST,/rest/api/3/issue/ABC-1/worklog,$status,$ELSE/rest/api/3/issue/ABC-1/worklog"
  OUT="$(run "push$status" "$(url "jira$status")" --then create_worklog "$WL" --then jira_push_worklog '{"worklogId":1}')" || true
  reason=$([ "$status" = 307 ] && echo "Temporary Redirect" || echo "Permanent Redirect")
  expect_eq "$(sed -n 2p <<<"$OUT")" "{\"error\":\"Jira API error: HTTP $status $reason\"}" "redirected push $status"
  expect_eq "$(row "push$status")" "error - 1500 Fixing" "row after the redirected push $status"
  stop "jira$status"
done

# 3. A redirect on /myself: another host's user is never taken.
start myself --redirect "GET,/rest/api/3/myself,302,$ELSE/rest/api/3/myself"
OUT="$(run myself "$(url myself)" --then jira_get_myself)" || true
expect_eq "$(sed -n 1p <<<"$OUT")" '{"error":"Jira API error: HTTP 302 Found"}' "redirected myself"
stop myself

# 4. An issue key "..": refused before any request.
start dots
OUT="$(run dots "$(url dots)" --then create_worklog '{"issueKey":"..","startedAt":"2024-03-05T09:00:00+01:00","durationSeconds":60}' \
  --then jira_push_worklog '{"worklogId":1}')" || true
grep -q 'would change the path' <<<"$(sed -n 2p <<<"$OUT")" || fail "dot key: $OUT"
stop dots
expect_eq "$(requests dots)" 0 "requests for a \"..\" key"

# 5. A 100 MB answer ends with an error.
start big --big-answer "GET,/rest/api/3/myself,104857600"
OUT="$(run big "$(url big)" --then jira_get_myself)" || true
expect_eq "$(sed -n 1p <<<"$OUT")" '{"error":"Request failed: the answer is larger than 64 MiB and was not read"}' "100 MB answer"
stop big

# 6. Jira stores the worklog but its 201 is unreadable: the retry adopts it.
start lost --garble-adds '1,<html>upstream reset</html>'
OUT="$(run lost "$(url lost)" --then create_worklog "$WL" --then jira_push_worklog '{"worklogId":1}' \
  --then jira_push_worklog '{"worklogId":1}')" || true
grep -q '^{"error":"Failed to parse response' <<<"$(sed -n 2p <<<"$OUT")" || fail "unreadable 201: $OUT"
expect_eq "$(sed -n 3p <<<"$OUT")" '{"ok":null}' "retry"
expect_eq "$(row lost)" "synced 10000 1500 Fixing" "row after the retry"
stop lost
expect_eq "$(grep -c '"method":"POST","path":"/rest/api/3/issue/ABC-1/worklog"' "$WORK/lost.jsonl")" 1 "worklogs posted"

# 7. An edit sent while a slow push is in flight: refused once the push is
#    done, so the row and Jira agree.
start slow --delay-adds 1500
OUT="$(run slow "$(url slow)" --then create_worklog "$WL" --then jira_push_worklog '{"worklogId":1}' \
  --meanwhile update_worklog '{"id":1,"durationSeconds":60,"description":"changed"}')" || true
expect_eq "$(sed -n 2p <<<"$OUT")" '{"ok":null}' "slow push"
expect_eq "$(sed -n 3p <<<"$OUT")" '{"error":"Cannot edit a synced worklog"}' "edit during the push"
expect_eq "$(row slow)" "synced 10000 1500 Fixing" "row after the slow push"
stop slow
python3 - "$WORK/slow.jsonl" <<'PY' || fail "what Jira holds"
import json, sys
adds = [json.loads(l) for l in open(sys.argv[1]) if '"POST"' in l and "/worklog" in l]
assert len(adds) == 1 and json.loads(adds[0]["body"])["timeSpentSeconds"] == 1500, adds
PY

# Nothing ever reached the other port.
stop elsewhere
expect_eq "$(requests elsewhere)" 0 "requests that reached the other port"
grep -rq "refresh-SECRET" "$WORK"/*.jsonl && grep -l "refresh-SECRET" "$WORK"/*.jsonl | grep -qv vendor && fail "the refresh token left"
echo "partner faults: ok"
