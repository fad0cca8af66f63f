#!/usr/bin/env bash
# Pushes whose outcome the row did not record, and answers that clash with
# another row, through zentik-invoke against the fake Jira on 127.0.0.1:
#  1. Jira stored the worklog but the row never learned it: the answer was
#     unreadable, or the process was killed after Jira answered and before the
#     row was updated (the tests' build of the tool kills itself there); the
#     next push adopts Jira's worklog, and an import that comes first gives
#     the row that worklog: one worklog in Jira, one local row, "synced";
#  2. the same, then the note or the length is edited before the next push and
#     an import: Jira's worklog is brought to the edit, never posted again;
#  3. two alike worklogs (same issue, start and length) whose posts are lost
#     or refused: each ends with a Jira worklog of its own;
#  4. a Jira that answers every POST with the same worklog id: every local
#     worklog is kept, the clashing pushes end "error" naming the clash.
set -euo pipefail

INVOKE="$1"
FAULTS="$(dirname "$INVOKE")/zentik-invoke-faults"
FAKE="$(dirname "$INVOKE")/fake-jira-server"
. "$(dirname "$0")/lib/jira_fixture.sh"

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
    duration_seconds || ' ' || ifnull(sync_error, '-') || ' ' || CASE WHEN push_attempt_at IS NULL THEN '-' ELSE 'marked' END FROM worklogs ORDER BY id"
}
WL='{"issueKey":"ABC-1","startedAt":"2024-03-05T09:00:00+01:00","durationSeconds":1500,"description":"Fixing"}'

# lose NAME HOW: creates WL in NAME's data and pushes it, Jira storing the
# worklog while the row never learns so (HOW: garbled answer, or killed).
lose() {
  local name="$1" how="$2" status=0 out
  if [ "$how" = killed ]; then
    out="$(run "$FAULTS" "$name" "$name" --kill-after-worklog-post --then create_worklog "$WL" \
      --then jira_push_worklog '{"worklogId":1}')" || status=$?
    expect_eq "$status" 137 "$name: the push process ended by SIGKILL"
    expect_eq "$(wc -l <<<"$out")" 1 "$name: only the create answered"
    [[ "$(rows "$name")" == "1 pending - 1500 - marked" ]] \
      || fail "$name: row after the kill: $(rows "$name")"
  else
    out="$(run "$INVOKE" "$name" "$name" --then create_worklog "$WL" --then jira_push_worklog '{"worklogId":1}')" \
      || status=$?
    expect_eq "$status" 1 "$name: the push with the unreadable answer failed"
    expect_eq "$(sqlite3 "$WORK/$name/jira-tracker.db" 'SELECT sync_status FROM worklogs')" error "$name: row after the lost answer"
  fi
}
# jira_worklogs NAME: Jira's worklogs on ABC-1, one a line: "id started seconds comment".
jira_worklogs() {
  python3 - "$(cat "$WORK/$1.url")" "$AUTH" <<'PY'
import json, sys, urllib.request
req = urllib.request.Request(sys.argv[1] + "/rest/api/3/issue/ABC-1/worklog", headers={"Authorization": sys.argv[2]})
for w in json.load(urllib.request.urlopen(req))["worklogs"]:
    text = " ".join(t.get("text", "") for p in w.get("comment", {}).get("content", []) for t in p.get("content", []))
    print(w["id"], w["started"], w["timeSpentSeconds"], text)
PY
}
IMPORT_DAY='{"dateFrom":"2024-03-05","dateTo":"2024-03-05"}'
import_counts() {
  run "$INVOKE" "$1" "$1" --then jira_import_worklogs_range "$IMPORT_DAY" \
    | python3 -c 'import json,sys; r=json.load(sys.stdin)["ok"]; print(r["imported"], r["updated"])'
}

# 1. The row's outcome lost, then pushed again: a. by the single push, b. by
#    the day's push after an import.
for how in killed garbled; do
  for next in single import; do
    name="${how}_$next"
    start "$name" --plan-adds "$([ "$how" = garbled ] && echo garbled || echo stored)"
    lose "$name" "$how"
    if [ "$next" = single ]; then
      expect_eq "$(run "$INVOKE" "$name" "$name" --then jira_push_worklog '{"worklogId":1}')" '{"ok":null}' "$name: push"
    else
      # The import meets Jira's worklog that the row's push left and gives it to the row.
      expect_eq "$(import_counts "$name")" "0 1" "$name: import (imported, updated)"
      expect_eq "$(sqlite3 "$WORK/$name/jira-tracker.db" 'SELECT COUNT(*) FROM worklogs')" 1 "$name: rows after the import"
      expect_eq "$(run "$INVOKE" "$name" "$name" --then jira_push_all_pending '{"date":"2024-03-05"}')" \
        '{"ok":{"total":0,"success":0,"failed":0,"errors":[],"successful_ids":[]}}' "$name: day push after the import"
    fi
    expect_eq "$(rows "$name")" "1 synced 10000 1500 - -" "$name: rows at the end"
    expect_eq "$(jira_worklogs "$name")" "10000 2024-03-05T09:00:00.000+0100 1500 Fixing" "$name: Jira's worklogs"
    stop "$name"
    expect_eq "$(posts "$name")" 1 "$name: worklogs posted to Jira"
  done
done

# 2. The row's outcome lost, then its note or length edited; then a push and
#    an import. Jira's worklog takes the edit (one PUT), nothing is posted again.
for how in garbled killed; do
  for edit in note length; do
    name="${how}_$edit"
    start "$name" --plan-adds "$([ "$how" = garbled ] && echo garbled || echo stored)"
    lose "$name" "$how"
    if [ "$edit" = note ]; then
      change='{"id":1,"description":"Fixed the login"}' want_seconds=1500 want_note="Fixed the login"
    else
      change='{"id":1,"durationSeconds":2400}' want_seconds=2400 want_note=Fixing
    fi
    run "$INVOKE" "$name" "$name" --then update_worklog "$change" >/dev/null
    expect_eq "$(run "$INVOKE" "$name" "$name" --then jira_push_worklog '{"worklogId":1}')" '{"ok":null}' "$name: push after the edit"
    expect_eq "$(import_counts "$name")" "0 0" "$name: import after the push (imported, updated)"
    expect_eq "$(jira_worklogs "$name")" "10000 2024-03-05T09:00:00.000+0100 $want_seconds $want_note" "$name: Jira's worklogs"
    expect_eq "$(rows "$name")" "1 synced 10000 $want_seconds - -" "$name: rows at the end"
    expect_eq "$(sqlite3 "$WORK/$name/jira-tracker.db" 'SELECT description FROM worklogs')" "$want_note" "$name: the row's note"
    stop "$name"
    expect_eq "$(posts "$name")" 1 "$name: worklogs posted to Jira"
    expect_eq "$(grep -c '"method":"PUT","path":"/rest/api/3/issue/ABC-1/worklog/10000"' "$WORK/$name.jsonl")" 1 \
      "$name: updates of Jira's worklog"
  done
done

# 3. Two alike worklogs A and B: each ends "synced" to a Jira worklog of its own.
#    a. A's answer lost and B refused in one day push, then the stale push;
#    b. A pushed, B refused, then B pushed again.
for variant in stale again; do
  name="alike_$variant"
  if [ "$variant" = stale ]; then
    start "$name" --plan-adds garbled,refused
    OUT="$(run "$INVOKE" "$name" "$name" --then create_worklog "$WL" --then create_worklog "$WL" \
      --then jira_push_all_pending '{"date":"2024-03-05"}')"
    [[ "$(tail -n 1 <<<"$OUT")" == '{"ok":{"total":2,"success":0,"failed":2,'* ]] || fail "$name: day push: $OUT"
    sqlite3 "$WORK/$name/jira-tracker.db" "UPDATE worklogs SET updated_at = datetime('now', '-49 hours')"
    expect_eq "$(run "$INVOKE" "$name" "$name" --then jira_push_pending_stale '{"olderThanHours":48}' \
      | python3 -c 'import json,sys; print(json.load(sys.stdin)["ok"]["success"])')" 2 "$name: stale push"
  else
    start "$name" --plan-adds stored,refused
    OUT="$(run "$INVOKE" "$name" "$name" --then create_worklog "$WL" --then create_worklog "$WL" \
      --then jira_push_worklog '{"worklogId":1}' --then jira_push_worklog '{"worklogId":2}')" || true
    expect_eq "$(tail -n 2 <<<"$OUT" | head -n 1)" '{"ok":null}' "$name: A pushed"
    [[ "$(tail -n 1 <<<"$OUT")" == '{"error":'* ]] || fail "$name: B refused: $OUT"
    expect_eq "$(run "$INVOKE" "$name" "$name" --then jira_push_worklog '{"worklogId":2}')" '{"ok":null}' "$name: B pushed again"
  fi
  expect_eq "$(sqlite3 "$WORK/$name/jira-tracker.db" \
    "SELECT COUNT(*) || ' ' || COUNT(DISTINCT jira_worklog_id) FROM worklogs WHERE sync_status = 'synced'")" "2 2" \
    "$name: synced rows and their distinct Jira ids"
  expect_eq "$(jira_worklogs "$name" | cut -d' ' -f1 | sort | tr '\n' ' ')" \
    "$(sqlite3 "$WORK/$name/jira-tracker.db" 'SELECT jira_worklog_id FROM worklogs' | sort | tr '\n' ' ')" \
    "$name: Jira's worklogs are the rows' ones"
  expect_eq "$(jira_worklogs "$name" | wc -l)" 2 "$name: worklogs in Jira"
  stop "$name"
done

# 4. Every POST answered with the same worklog id: no local worklog is lost.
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
# Jira answered those posts: what it stored is not known, so each row keeps its mark.
expect_eq "$(rows same)" "$(printf '1 synced 10000 900 - -\n2 error - 1000 %s marked\n3 error - 1100 %s marked\n4 error - 1200 %s marked' "$CLASH" "$CLASH" "$CLASH")" \
  "rows after the clashing pushes"
# The single push of a clashing row says so too, and keeps every row.
expect_eq "$(run "$INVOKE" same same --then jira_push_worklog '{"worklogId":3}')" "{\"error\":\"$CLASH\"}" "single push"
expect_eq "$(sqlite3 "$WORK/same/jira-tracker.db" 'SELECT COUNT(*) FROM worklogs')" 4 "rows kept"
stop same
echo "push recovery: ok"
