#!/usr/bin/env bash
# Pushes whose outcome the row did not record, and answers that clash with
# another row, through zentik-invoke against the fake Jira on 127.0.0.1:
#  1. the process is killed after Jira answered a worklog POST and before the
#     row was updated (the tests' build of the tool kills itself there); the
#     next push, single or after an import copied Jira's worklog in, adopts
#     Jira's worklog: one worklog in Jira, one local row, "synced";
#  2. a Jira that answers every POST with the same worklog id: every local
#     worklog is kept, the clashing pushes end "error" naming the clash.
set -euo pipefail

INVOKE="$1"
FAULTS="$(dirname "$INVOKE")/zentik-invoke-faults"
FAKE="$(dirname "$INVOKE")/fake-jira-server"
WORK="$(mktemp -d)"
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT
export TZ=Europe/Berlin

fail() { echo "FAIL: $*" >&2; exit 1; }
expect_eq() { [ "$1" == "$2" ] || fail "$3: expected [$2], got [$1]"; }

ME="5b10ac8d82e05b22cc7d4ef5"
EMAIL="mia@example.com"
TOKEN="s3cret-token"
AUTH="Basic $(printf '%s:%s' "$EMAIL" "$TOKEN" | base64 -w0)"

# start NAME ARGS...: a fake Jira of its own; its address in $WORK/NAME.url.
start() {
  local name="$1"; shift
  "$FAKE" --port-file "$WORK/$name.port" --log "$WORK/$name.jsonl" --expect-auth "$AUTH" --account-id "$ME" \
    --issue ABC-1 "$@" &
  PIDS+=($!)
  eval "PID_$name=$!"
  for _ in $(seq 200); do [ -s "$WORK/$name.port" ] && break; sleep 0.05; done
  [ -s "$WORK/$name.port" ] || fail "fake $name did not start"
  echo "http://127.0.0.1:$(cat "$WORK/$name.port")" >"$WORK/$name.url"
}
# stop NAME: ends the fake, which then writes the requests it received.
stop() { local v="PID_$1"; kill "${!v}"; wait "${!v}" 2>/dev/null || true; }
posts() { grep -c '"method":"POST","path":"/rest/api/3/issue/ABC-1/worklog"' "$WORK/$1.jsonl" || true; }

# run TOOL DATA FAKE COMMAND...: one process, connected first (its token lives
# in its in-memory keyring only); prints the replies after the connection's.
run() {
  local tool="$1" data="$2" base; base="$(cat "$WORK/$3.url")"; shift 3
  "$tool" --data-dir "$WORK/$data" --memory-keyring \
    settings_save_jira_config "{\"baseUrl\":\"$base\",\"email\":\"$EMAIL\",\"apiToken\":\"$TOKEN\"}" "$@" | tail -n +2
}
rows() {
  sqlite3 "$WORK/$1/jira-tracker.db" "SELECT id || ' ' || sync_status || ' ' || ifnull(jira_worklog_id, '-') || ' ' || \
    duration_seconds || ' ' || ifnull(sync_error, '-') || ' ' || ifnull(push_attempt_at, '-') FROM worklogs ORDER BY id"
}
WL='{"issueKey":"ABC-1","startedAt":"2024-03-05T09:00:00+01:00","durationSeconds":1500,"description":"Fixing"}'

# 1. Killed between Jira's answer and the row's update, then pushed again:
#    a. by the single push, b. by the day's push after an import.
for variant in single import; do
  start "$variant"
  status=0
  OUT="$(run "$FAULTS" "$variant" "$variant" --kill-after-worklog-post --then create_worklog "$WL" \
    --then jira_push_worklog '{"worklogId":1}')" || status=$?
  expect_eq "$status" 137 "$variant: the push process ended by SIGKILL"
  expect_eq "$(wc -l <<<"$OUT")" 1 "$variant: only the create answered"
  row="$(rows "$variant")"
  [[ "$row" =~ ^"1 pending - 1500 - "[0-9]{4}-[0-9]{2}-[0-9]{2}" "[0-9:]{8}$ ]] || fail "$variant: row after the kill: $row"
  if [ "$variant" = single ]; then
    expect_eq "$(run "$INVOKE" single single --then jira_push_worklog '{"worklogId":1}')" '{"ok":null}' "push after the kill"
  else
    # The import finds Jira's worklog that no row holds and copies it in.
    expect_eq "$(run "$INVOKE" import import --then jira_import_worklogs_range '{"dateFrom":"2024-03-05","dateTo":"2024-03-05"}' \
      | python3 -c 'import json,sys; print(json.load(sys.stdin)["ok"]["imported"])')" 1 "import after the kill"
    expect_eq "$(sqlite3 "$WORK/import/jira-tracker.db" 'SELECT COUNT(*) FROM worklogs')" 2 "rows after the import"
    expect_eq "$(run "$INVOKE" import import --then jira_push_all_pending '{"date":"2024-03-05"}')" \
      '{"ok":{"total":1,"success":1,"failed":0,"errors":[],"successful_ids":[1]}}' "day push after the import"
  fi
  expect_eq "$(rows "$variant")" "1 synced 10000 1500 - -" "$variant: rows at the end"
  stop "$variant"
  expect_eq "$(posts "$variant")" 1 "$variant: worklogs posted to Jira"
done

# 2. Every POST answered with the same worklog id: no local worklog is lost.
start same --answer 'POST,/rest/api/3/issue/ABC-1/worklog,201,{"id":"10000","updated":"2024-03-05T12:00:00.000+0000"}'
ARGS=()
for h in 09 10 11 12; do
  ARGS+=(--then create_worklog "{\"issueKey\":\"ABC-1\",\"startedAt\":\"2024-03-05T$h:00:00+01:00\",\"durationSeconds\":$((10#$h * 100))}")
done
CLASH="Jira answered with worklog id 10000, which another local worklog already holds"
OUT="$(run "$INVOKE" same same "${ARGS[@]}" --then jira_push_all_pending '{"date":"2024-03-05"}')" || true
expect_eq "$(tail -n 1 <<<"$OUT")" \
  "{\"ok\":{\"total\":4,\"success\":1,\"failed\":3,\"errors\":[\"ABC-1: $CLASH\",\"ABC-1: $CLASH\",\"ABC-1: $CLASH\"],\"successful_ids\":[1]}}" \
  "day push against a Jira that repeats one id"
expect_eq "$(rows same)" "$(printf '1 synced 10000 900 - -\n2 error - 1000 %s -\n3 error - 1100 %s -\n4 error - 1200 %s -' "$CLASH" "$CLASH" "$CLASH")" \
  "rows after the clashing pushes"
# The single push of a clashing row says so too, and keeps every row.
expect_eq "$(run "$INVOKE" same same --then jira_push_worklog '{"worklogId":3}')" "{\"error\":\"$CLASH\"}" "single push"
expect_eq "$(sqlite3 "$WORK/same/jira-tracker.db" 'SELECT COUNT(*) FROM worklogs')" 4 "rows kept"
stop same
echo "push recovery: ok"
