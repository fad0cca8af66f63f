#!/usr/bin/env bash
# Every change a worklog row sends to Jira is recorded on the row before it
# leaves and settled before anything else acts on the row: through
# zentik-invoke (and zentik-invoke-faults, killed at a chosen request) against
# the fake Jira behind a proxy that loses or refuses chosen requests
# (fakes/lossy_proxy.py). Each case ends with Jira and the rows in agreement:
#  1. a refusal (an HTTP error status) is a known outcome: a row pushed to a
#     mistyped issue, then set to the right one, is posted without a search;
#     a move to a missing issue, set back, likewise; a refused row never takes
#     the worklog a lost answer left for an alike row;
#  2. a move whose DELETE answer is lost, or whose process ends between its
#     DELETE and its POST, is finished by the next push;
#  3. a delete whose answer was lost is finished when tried again (404);
#  4. an import never writes Jira's older values over an edit that has not
#     reached Jira;
#  5. a local delete of a row that holds or may hold a Jira worklog deletes it
#     in Jira too, and is refused while Jira cannot be read;
#  6. copies are matched as Jira keeps them: to the whole second and by note;
#  7. two processes never both post one worklog.
set -euo pipefail

INVOKE="$1"
FAULTS="$(dirname "$INVOKE")/zentik-invoke-faults"
FAKE="$(dirname "$INVOKE")/fake-jira-server"
PROXY="$(dirname "$0")/fakes/lossy_proxy.py"
. "$(dirname "$0")/lib/jira_fixture.sh"

# start NAME [--fake ARGS... --] FAULT...: a fake Jira with ABC-1 and ABC-2 (ABC-9
# does not exist: Jira answers 404) and the proxy in front of it.
start() {
  local name="$1"; shift
  local fake_args=()
  if [ "${1:-}" = --fake ]; then
    shift
    while [ "$1" != -- ]; do fake_args+=("$1"); shift; done
    shift
  fi
  "$FAKE" --port-file "$WORK/$name.jira.port" --log "$WORK/$name.jira.jsonl" --expect-auth "$AUTH" \
    --account-id "$ME" --issue ABC-1 --issue ABC-2 "${fake_args[@]}" &
  PIDS+=($!)
  wait_port "$WORK/$name.jira.port"
  echo "http://127.0.0.1:$(cat "$WORK/$name.jira.port")" >"$WORK/$name.jira.url"
  python3 "$PROXY" "$(cat "$WORK/$name.jira.url")" "$WORK/$name.port" "$WORK/$name.jsonl" "$@" &
  PIDS+=($!)
  echo $! >"$WORK/$name.proxy.pid"
  wait_port "$WORK/$name.port"
  echo "http://127.0.0.1:$(cat "$WORK/$name.port")" >"$WORK/$name.url"
}

# run [--faults FLAG] NAME COMMAND...: one process, connected first, against the
# proxy; prints the replies after the connection's (with error codes).
run() {
  local tool="$INVOKE" flags=()
  if [ "$1" = --faults ]; then tool="$FAULTS"; flags=("$2"); shift 2; fi
  local name="$1"; shift
  "$tool" --data-dir "$WORK/$name" --memory-keyring --error-codes "${flags[@]}" settings_save_jira_config \
    "{\"baseUrl\":\"$(cat "$WORK/$name.url")\",\"email\":\"$EMAIL\",\"apiToken\":\"$TOKEN\"}" "$@" | tail -n +2
}
last() { run "$@" | tail -n 1; }

rows() {
  sqlite3 "$WORK/$1/jira-tracker.db" "SELECT id || ' ' || issue_key || ' ' || sync_status || ' ' || \
    ifnull(jira_worklog_id, '-') || ' ' || description FROM worklogs ORDER BY id"
}

# jira NAME: the changes that reached the proxy (method and path after the
# issue part, how many), then Jira's worklogs on ABC-1 and ABC-2 ("id:note").
jira() {
  python3 - "$WORK/$1.jsonl" "$(cat "$WORK/$1.jira.url")" "$AUTH" <<'EOF'
import json, sys, urllib.request
log_file, base, auth = sys.argv[1:4]
changes = {}
for e in (json.loads(l) for l in open(log_file)):
    if e["method"] != "GET" and "/worklog" in e["path"]:
        key = e["method"] + " " + e["path"].removeprefix("/rest/api/3/issue/")
        changes[key] = changes.get(key, 0) + 1
parts = [", ".join(f"{k} x{n}" for k, n in changes.items()) or "no changes"]
for issue in ("ABC-1", "ABC-2"):
    req = urllib.request.Request(f"{base}/rest/api/3/issue/{issue}/worklog",
                                 headers={"Authorization": auth, "Accept": "application/json"})
    held = []
    for w in json.load(urllib.request.urlopen(req))["worklogs"]:
        text = "".join(t.get("text", "") for p in (w.get("comment") or {}).get("content", [])
                       for t in p.get("content", []))
        held.append(f"{w['id']}:{text}")
    parts.append(f"{issue}: " + (" ".join(held) or "-"))
print(" | ".join(parts))
EOF
}

wl() { echo "{\"issueKey\":\"$1\",\"startedAt\":\"${3:-2024-03-05T09:00:00+01:00}\",\"durationSeconds\":1500,\"description\":\"$2\"}"; }
DAY='{"date":"2024-03-05"}'
IMPORT='{"dateFrom":"2024-03-05","dateTo":"2024-03-05"}'
LOST="Request failed: Empty reply from server"
POST1="POST /rest/api/3/issue/ABC-1/worklog"
P1="POST ABC-1/worklog"

# -- 1. Refusals are known outcomes.
# a. A mistyped issue: the push answers 404; set to ABC-1, the row is posted.
start typo
expect_eq "$(last typo --then create_worklog "$(wl ABC-9 Fixing)" --then jira_push_worklog '{"worklogId":1}')" \
  '{"error":"Jira API error: HTTP 404 Not Found","code":"not_found"}' \
  "typo: the push to a missing issue"
expect_eq "$(last typo --then update_worklog '{"id":1,"issueKey":"ABC-1"}' --then jira_push_worklog '{"worklogId":1}')" \
  '{"ok":null}' "typo: the push after the issue was set right"
expect_eq "$(jira typo)" "POST ABC-9/worklog x1, POST ABC-1/worklog x1 | ABC-1: 10000:Fixing | ABC-2: -" "typo: Jira"
expect_eq "$(rows typo)" "1 ABC-1 synced 10000 Fixing" "typo: rows"

# b. A move to a missing issue deletes the old worklog and keeps a draft; set
#    back to ABC-1, the draft is posted.
start moveback
expect_eq "$(last moveback --then create_worklog "$(wl ABC-1 Fixing)" --then jira_push_worklog '{"worklogId":1}' \
  --then jira_move_worklog '{"worklogId":1,"newIssueKey":"ABC-9"}')" \
  '{"error":"Deleted from the old task but couldn'"'"'t be recreated on ABC-9 — kept as a pending draft: Jira API error: HTTP 404 Not Found","code":"not_found"}' \
  "moveback: the move"
expect_eq "$(last moveback --then update_worklog '{"id":1,"issueKey":"ABC-1"}' --then jira_push_all_pending "$DAY")" \
  '{"ok":{"total":1,"success":1,"failed":0,"errors":[],"successful_ids":[1]}}' "moveback: the day's push"
expect_eq "$(jira moveback)" \
  "POST ABC-1/worklog x2, DELETE ABC-1/worklog/10000 x1, POST ABC-9/worklog x1 | ABC-1: 10001:Fixing | ABC-2: -" \
  "moveback: Jira"
expect_eq "$(rows moveback)" "1 ABC-1 synced 10001 Fixing" "moveback: rows"

# c (and 6b). Two alike rows but for their notes: the first post's answer is
#    lost, the second is refused. Each row ends with a worklog of its own that
#    carries its own note; the refused row never takes the first row's.
start alike --lose "$POST1" 1 --refuse "$POST1" 2
run alike --then create_worklog "$(wl ABC-1 meeting)" --then create_worklog "$(wl ABC-1 coding)" \
  --then jira_push_all_pending "$DAY" >/dev/null || true
expect_eq "$(last alike --then jira_push_worklog '{"worklogId":2}')" '{"ok":null}' "alike: push of the refused row"
expect_eq "$(last alike --then jira_push_worklog '{"worklogId":1}')" '{"ok":null}' "alike: push of the lost row"
expect_eq "$(jira alike)" "POST ABC-1/worklog x3 | ABC-1: 10000:meeting 10001:coding | ABC-2: -" "alike: Jira"
expect_eq "$(rows alike)" "$(printf '1 ABC-1 synced 10000 meeting\n2 ABC-1 synced 10001 coding')" "alike: rows"

# -- 2. A move whose DELETE answer is lost (a), or whose process ends between
#    its DELETE and its POST (b): the next day's push finishes it, and an
#    import then keeps the row.
for how in lost killed; do
  name="move_$how"
  if [ "$how" = lost ]; then
    start "$name" --lose "DELETE /rest/api/3/issue/ABC-1/worklog/10000" 1
  else
    start "$name"
  fi
  expect_eq "$(last "$name" --then create_worklog "$(wl ABC-1 Fixing)" --then jira_push_worklog '{"worklogId":1}')" \
    '{"ok":null}' "$name: the first push"
  MOVE='{"worklogId":1,"newIssueKey":"ABC-2","description":"Moved"}'
  if [ "$how" = lost ]; then
    expect_eq "$(last "$name" --then jira_move_worklog "$MOVE")" "{\"error\":\"$LOST\",\"code\":\"network\"}" \
      "$name: the move"
  else
    status=0
    run --faults --kill-after-worklog-delete "$name" --then jira_move_worklog "$MOVE" >/dev/null || status=$?
    expect_eq "$status" 137 "$name: the move's process ended by SIGKILL"
  fi
  expect_eq "$(last "$name" --then jira_push_all_pending "$DAY")" \
    '{"ok":{"total":1,"success":1,"failed":0,"errors":[],"successful_ids":[1]}}' "$name: the day's push"
  expect_eq "$(last "$name" --then jira_import_worklogs_range "$IMPORT" | python3 -c \
    'import json,sys; r=json.load(sys.stdin)["ok"]; print(r["imported"], r["deleted"])')" "0 0" "$name: the import"
  expect_eq "$(jira "$name")" \
    "POST ABC-1/worklog x1, DELETE ABC-1/worklog/10000 x2, POST ABC-2/worklog x1 | ABC-1: - | ABC-2: 10001:Moved" \
    "$name: Jira"
  expect_eq "$(rows "$name")" "1 ABC-2 synced 10001 Moved" "$name: rows"
done

# -- 3. A delete whose answer is lost: the row stays; deleted again, Jira
#    answers 404 and the delete succeeds.
start delete --lose "DELETE /rest/api/3/issue/ABC-1/worklog/10000" 1
expect_eq "$(last delete --then create_worklog "$(wl ABC-1 Fixing)" --then jira_push_worklog '{"worklogId":1}' \
  --then jira_delete_worklog '{"worklogId":1}')" "{\"error\":\"$LOST\",\"code\":\"network\"}" "delete: the lost delete"
expect_eq "$(last delete --then jira_delete_worklog '{"worklogId":1}')" '{"ok":null}' "delete: deleted again"
expect_eq "$(jira delete)" "POST ABC-1/worklog x1, DELETE ABC-1/worklog/10000 x2 | ABC-1: - | ABC-2: -" "delete: Jira"
expect_eq "$(rows delete)" "" "delete: rows"

# -- 4. The post's answer lost, the note edited, the push's PUT answer lost,
#    the note edited again: the import leaves the row alone and the push then
#    brings Jira to the last edit.
start edits --lose "$POST1" 1 --lose "PUT /rest/api/3/issue/ABC-1/worklog/10000" 1
run edits --then create_worklog "$(wl ABC-1 first)" --then jira_push_worklog '{"worklogId":1}' \
  --then update_worklog '{"id":1,"description":"second"}' --then jira_push_worklog '{"worklogId":1}' \
  --then update_worklog '{"id":1,"description":"third"}' >/dev/null || true
run edits --then jira_import_worklogs_range "$IMPORT" >/dev/null || true
expect_eq "$(rows edits)" "1 ABC-1 pending 10000 third" "edits: rows after the import"
expect_eq "$(last edits --then jira_push_all_pending "$DAY")" \
  '{"ok":{"total":1,"success":1,"failed":0,"errors":[],"successful_ids":[1]}}' "edits: the push"
expect_eq "$(jira edits)" "$P1 x1, PUT ABC-1/worklog/10000 x2 | ABC-1: 10000:third | ABC-2: -" "edits: Jira"
expect_eq "$(rows edits)" "1 ABC-1 synced 10000 third" "edits: rows"

# -- 5. Local deletes of rows that hold or may hold a worklog in Jira.
# a. Holding one (its PUT's answer lost) and b. its post's answer lost: gone
#    from Jira too, and the import brings nothing back.
start held --lose "$POST1" 1 --lose "PUT /rest/api/3/issue/ABC-1/worklog/10000" 1 --lose "$POST1" 2
run held --then create_worklog "$(wl ABC-1 first)" --then jira_push_worklog '{"worklogId":1}' \
  --then update_worklog '{"id":1,"description":"second"}' --then jira_push_worklog '{"worklogId":1}' \
  --then create_worklog "$(wl ABC-1 meeting 2024-03-05T11:00:00+01:00)" --then jira_push_worklog '{"worklogId":2}' \
  >/dev/null || true
expect_eq "$(rows held)" "$(printf '1 ABC-1 error 10000 second\n2 ABC-1 error - meeting')" "held: rows before"
expect_eq "$(last held --then delete_worklog '{"id":1}' --then delete_worklog '{"id":2}')" '{"ok":null}' "held: deletes"
expect_eq "$(last held --then jira_import_worklogs_range "$IMPORT" | python3 -c \
  'import json,sys; print(json.load(sys.stdin)["ok"]["imported"])')" 0 "held: the import"
expect_eq "$(jira held)" \
  "$P1 x2, PUT ABC-1/worklog/10000 x1, DELETE ABC-1/worklog/10000 x1, DELETE ABC-1/worklog/10001 x1 | ABC-1: - | ABC-2: -" \
  "held: Jira"
expect_eq "$(rows held)" "" "held: rows"

# c. While Jira cannot be read, a row whose post's answer was lost is kept.
start away --lose "$POST1" 1
run away --then create_worklog "$(wl ABC-1 Fixing)" --then jira_push_worklog '{"worklogId":1}' >/dev/null || true
kill "$(cat "$WORK/away.proxy.pid")"
out="$(last away --then delete_worklog '{"id":1}')" || true
[[ "$out" == '{"error":"This worklog may be in Jira, so it was not deleted: Could not check Jira for an earlier copy of this worklog: Request failed: '* ]] \
  || fail "away: the delete: $out"
expect_eq "$(rows away)" "1 ABC-1 error - Fixing" "away: rows"

# -- 6. A start with milliseconds whose post's answer is lost: Jira keeps it to
#    the second, and the next push takes that copy instead of posting again.
start millis --lose "$POST1" 1
run millis --then create_worklog "$(wl ABC-1 Fixing 2024-03-05T09:00:00.250+01:00)" \
  --then jira_push_worklog '{"worklogId":1}' >/dev/null || true
expect_eq "$(last millis --then jira_push_worklog '{"worklogId":1}')" '{"ok":null}' "millis: the push"
expect_eq "$(jira millis)" "$P1 x1 | ABC-1: 10000:Fixing | ABC-2: -" "millis: Jira"
expect_eq "$(rows millis)" "1 ABC-1 synced 10000 Fixing" "millis: rows"

# -- 7. Two processes on one data folder, Jira slow to store: the second push
#    starts once the first one's post is on its way, and does not send.
start twice --fake --delay-stores 15000 --
run twice --then create_worklog "$(wl ABC-1 Fixing)" >/dev/null
run twice --then jira_push_worklog '{"worklogId":1}' >"$WORK/twice.first" &
first=$!
# The first push marks its attempt just before its post leaves.
marked() { [ "$(sqlite3 "$WORK/twice/jira-tracker.db" 'SELECT COUNT(*) FROM worklogs WHERE push_attempt_at IS NOT NULL' 2>/dev/null)" = 1 ]; }
for _ in $(seq 600); do marked && break; sleep 0.05; done
marked || fail "twice: the first push never sent its post"
expect_eq "$(last twice --then jira_push_worklog '{"worklogId":1}')" \
  '{"error":"This worklog is being sent to Jira by another window or command; try again once it has finished.","code":"internal"}' \
  "twice: the second push"
wait "$first"
expect_eq "$(tail -n 1 "$WORK/twice.first")" '{"ok":null}' "twice: the first push"
expect_eq "$(jira twice)" "$P1 x1 | ABC-1: 10000:Fixing | ABC-2: -" "twice: Jira"
expect_eq "$(rows twice)" "1 ABC-1 synced 10000 Fixing" "twice: rows"
echo "jira settle: ok"
