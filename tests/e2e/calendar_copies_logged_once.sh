#!/usr/bin/env bash
# A logged meeting reaches Jira once however many copies of it the calendars
# hold, through zentik-invoke against the fake Google and Graph calendars and
# the fake Jira on 127.0.0.1. Four meetings are logged to ABC-1, their
# worklogs' notes and lengths edited and pushed; then their rows go while a
# copy stays or comes:
# - Google cancels "Design review", whose copy sits in the Microsoft calendar;
# - Graph removes "Sprint sync" and sends it again under a new id;
# - "Roadmap" moves to another selected Google calendar (same event id);
# - the Google account is disconnected, leaving Microsoft's copy of "Budget".
# Each time no copy is listed, "Log all" (every listed meeting logged with
# its rule's issue) logs none, a log of a copy is refused, and Jira holds
# one worklog per meeting. And an ignore undone after a sync removed the
# meeting's row does not come back when the row does, nor one undone after
# the row came back under a new id.
set -uo pipefail

INVOKE="$1"
BIN="$(dirname "$INVOKE")"
. "$(dirname "$0")/lib/jira_fixture.sh"

"$BIN/fake-calendar-server" --port-file "$WORK/calendar.ports" --log "$WORK/calendar.jsonl" &
PIDS+=($!)
"$BIN/fake-jira-server" --port-file "$WORK/jira.port" --log "$WORK/jira.jsonl" --expect-auth "$AUTH" \
  --account-id "$ME" --issue ABC-1 &
PIDS+=($!)
wait_port "$WORK/calendar.ports"
wait_port "$WORK/jira.port"
JIRA="http://127.0.0.1:$(cat "$WORK/jira.port")"
url() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])' "$WORK/calendar.ports" "$1"; }
VENDOR="$(url vendor)"
PARTNERS=(--vendor-url "$VENDOR" --google-url "$(url google)" --graph-url "$(url graph)" --google-revoke-url "$(url revoke)")

# control PATH JSON: changes what the fake Google or Graph serves.
control() {
  python3 - "$VENDOR$1" "$2" <<'PY' || fail "control $1"
import sys, urllib.request
req = urllib.request.Request(sys.argv[1], data=sys.argv[2].encode(), method="POST",
                             headers={"Content-Type": "application/json"})
urllib.request.urlopen(req, timeout=60).read()
PY
}
# gevent ID TITLE START END / gcancelled ID: Google events
gevent() { echo "{\"kind\":\"calendar#event\",\"id\":\"$1\",\"status\":\"confirmed\",\"summary\":\"$2\",\"start\":{\"dateTime\":\"$3\"},\"end\":{\"dateTime\":\"$4\"}}"; }
gcancelled() { echo "{\"kind\":\"calendar#event\",\"id\":\"$1\",\"status\":\"cancelled\"}"; }
# mevent ID SUBJECT START END (UTC wall times): a Graph event
mevent() {
  echo "{\"id\":\"$1\",\"subject\":\"$2\",\"isAllDay\":false,\"isCancelled\":false,\"showAs\":\"busy\",\"type\":\"singleInstance\",\"start\":{\"dateTime\":\"$3.0000000\",\"timeZone\":\"UTC\"},\"end\":{\"dateTime\":\"$4.0000000\",\"timeZone\":\"UTC\"},\"responseStatus\":{\"response\":\"accepted\"}}"
}

control /test/google/calendars '[{"kind":"calendar#calendarListEntry","id":"work","summary":"Work","primary":true},
  {"kind":"calendar#calendarListEntry","id":"team","summary":"Team"}]'
control "/test/google/events?calendar=work" "[
  $(gevent g-dr 'Design review' 2024-05-08T10:00:00+02:00 2024-05-08T11:00:00+02:00),
  $(gevent g-bud Budget 2024-05-08T13:00:00+02:00 2024-05-08T14:00:00+02:00),
  $(gevent g-road Roadmap 2024-05-09T10:00:00+02:00 2024-05-09T11:00:00+02:00),
  $(gevent g-lunch 'Lunch talk' 2024-05-10T13:00:00+02:00 2024-05-10T14:00:00+02:00)]"
control "/test/google/events?calendar=team" '[]'
control /test/graph/calendars '[{"id":"cal","name":"Calendar","color":"auto","hexColor":"","isDefaultCalendar":true}]'
control "/test/graph/events?calendar=cal" "[
  $(mevent m-dr 'Design review' 2024-05-08T08:00:00 2024-05-08T09:00:00),
  $(mevent m-bud Budget 2024-05-08T11:00:00 2024-05-08T12:00:00),
  $(mevent m-sync 'Sprint sync' 2024-05-09T12:00:00 2024-05-09T13:00:00)]"

export TZ="Europe/Berlin"
NOW="2024-05-10T12:00:00+02:00"
SIGNED_IN="google microsoft"
# run COMMAND [ARGS] [--then ...]: one process, connected to Jira and signed in
# to the calendars (each process has its own memory keyring); prints the
# reply of the last command.
run() {
  local sign_in=() p
  for p in $SIGNED_IN; do sign_in+=(--then calendar_oauth_poll "{\"deviceCode\":\"dev-$p\",\"provider\":\"$p\"}"); done
  "$INVOKE" --data-dir "$WORK/data" --memory-keyring --now "$NOW" "${PARTNERS[@]}" settings_save_jira_config "{\"baseUrl\":\"$JIRA\",\"email\":\"$EMAIL\",\"apiToken\":\"$TOKEN\"}" \
    "${sign_in[@]}" --then "$@" 2>>"$WORK/stderr" | tail -n 1
}
sync_now() { run calendar_sync_now; }

"$INVOKE" --data-dir "$WORK/data" --memory-keyring --now "$NOW" --vendor-url "$VENDOR" \
  calendar_oauth_start '{"provider":"google"}' --then calendar_oauth_start '{"provider":"microsoft"}' >/dev/null
expect_eq "$(sync_now)" '{"ok":{"synced_accounts":2,"failed":[]}}' "first sync of both accounts"
DB="$WORK/data/jira-tracker.db"
q() { sqlite3 "$DB" "$1"; }
id_of() { q "SELECT id FROM calendar_events WHERE external_id = '$1'"; }
run calendar_set_calendar_selected "{\"calendarId\":$(q "SELECT id FROM calendar_calendars WHERE external_id = 'team'"),\"selected\":true}" >/dev/null

# listed: the titles calendar_events_range lists for the 8th and 9th, by start
listed() {
  run calendar_events_range '{"dateFrom":"2024-05-08","dateTo":"2024-05-09"}' |
    python3 -c 'import json,sys; r=json.load(sys.stdin); print(",".join(e["title"] for e in r["ok"]) if "ok" in r else r)'
}
expect_eq "$(listed)" "Design review,Design review,Budget,Budget,Roadmap,Sprint sync" "every copy listed at first"

# log ID: logs the meeting to ABC-1 by hand, remembering the choice.
log() { run calendar_log_event "{\"eventId\":$1,\"issueKey\":\"ABC-1\",\"source\":\"manual\",\"remember\":true}"; }
# push_pending: pushes every pending worklog.
push_pending() {
  local id
  for id in $(q "SELECT id FROM worklogs WHERE sync_status = 'pending' ORDER BY id"); do
    expect_eq "$(run jira_push_worklog "{\"worklogId\":$id}")" '{"ok":null}' "push of worklog $id"
  done
}
# in_jira: how many worklogs Jira holds on ABC-1.
in_jira() {
  python3 - "$JIRA" "$AUTH" <<'PY'
import json, sys, urllib.request
req = urllib.request.Request(sys.argv[1] + "/rest/api/3/issue/ABC-1/worklog",
                             headers={"Authorization": sys.argv[2], "Accept": "application/json"})
print(len(json.load(urllib.request.urlopen(req))["worklogs"]))
PY
}
# log_all: "Log all" — every listed meeting logged to the issue its rule gives.
log_all() {
  local id
  for id in $(run calendar_events_range '{"dateFrom":"2024-05-08","dateTo":"2024-05-09"}' |
    python3 -c 'import json,sys; print(" ".join(str(e["id"]) for e in json.load(sys.stdin)["ok"]))'); do
    run calendar_log_event "{\"eventId\":$id,\"issueKey\":\"ABC-1\",\"source\":\"rule_title\",\"remember\":false}" >/dev/null
  done
}
# refused EXTERNAL-ID WHAT: a log of that row is refused as a copy of a decided meeting.
refused() {
  expect_eq "$(run calendar_log_event "{\"eventId\":$(id_of "$1"),\"issueKey\":\"ABC-1\",\"source\":\"rule_title\",\"remember\":false}")" \
    '{"error":"A copy of this calendar event in another calendar already has a decision"}' "$2: the copy's log is refused"
}
# once WHAT: nothing of the 8th and 9th is listed, "Log all" and a push add
# nothing, and Jira holds the four worklogs.
once() {
  expect_eq "$(listed)" "" "$1: no copy listed"
  log_all
  push_pending
  expect_eq "$(q "SELECT count(*) FROM worklogs")" "4" "$1: four worklogs"
  expect_eq "$(in_jira)" "4" "$1: four worklogs in Jira"
}

# --- Logged, edited (note or length) and pushed.
for ext in g-dr g-bud g-road m-sync; do
  [[ "$(log "$(id_of $ext)")" == '{"ok":'* ]] || fail "log of $ext"
done
worklog_of() { q "SELECT worklog_id FROM calendar_event_decisions WHERE event_id = $(id_of "$1")"; }
for edit in "g-dr description \"Design review – agreed on v2\"" "g-bud durationSeconds 3000" \
  "g-road durationSeconds 3300" "m-sync description \"Sprint sync: scope cut\""; do
  read -r ext key value <<<"$edit"
  [[ "$(run update_worklog "{\"id\":$(worklog_of "$ext"),\"$key\":$value}")" == '{"ok":'* ]] || fail "edit of $ext"
done
once "logged"

# --- Google cancels the design review, Graph sends the sprint sync again
# under a new id, and the roadmap moves to the team calendar.
control "/test/google/change?calendar=work" "$(gcancelled g-dr)"
control "/test/google/change?calendar=work" "$(gcancelled g-road)"
control "/test/google/change?calendar=team" "$(gevent g-road Roadmap 2024-05-09T10:00:00+02:00 2024-05-09T11:00:00+02:00)"
control "/test/graph/change?calendar=cal" '{"id":"m-sync","@removed":{"reason":"deleted"}}'
control "/test/graph/change?calendar=cal" "$(mevent m-sync-2 'Sprint sync' 2024-05-09T12:00:00 2024-05-09T13:00:00)"
expect_eq "$(sync_now)" '{"ok":{"synced_accounts":2,"failed":[]}}' "the changes sync"
expect_eq "$(q "SELECT group_concat(external_id, ',') FROM (SELECT external_id FROM calendar_events ORDER BY external_id)")" \
  "g-bud,g-lunch,g-road,m-bud,m-dr,m-sync-2" "the rows after the changes"
once "after the changes"
refused m-dr "cancelled in Google"
refused m-sync-2 "issued again"
refused g-road "moved"

# --- An ignore undone after a sync removed the meeting's row.
RECEIPT="$(run calendar_ignore_event "{\"eventId\":$(id_of g-lunch),\"alwaysForSeries\":false}")"
control "/test/google/change?calendar=work" "$(gcancelled g-lunch)"
sync_now >/dev/null
expect_eq "$(q "SELECT count(*) FROM calendar_events WHERE external_id = 'g-lunch'")" "0" "the ignored row is gone"
expect_eq "$(run calendar_undo_ignore "$(python3 -c 'import json,sys; print(json.dumps({"receipt": json.loads(sys.argv[1])["ok"]}))' "$RECEIPT")")" \
  '{"ok":null}' "the undo"
control "/test/google/change?calendar=work" "$(gevent g-lunch 'Lunch talk' 2024-05-10T13:00:00+02:00 2024-05-10T14:00:00+02:00)"
sync_now >/dev/null
expect_eq "$(run calendar_events_range '{"dateFrom":"2024-05-10","dateTo":"2024-05-10"}' |
  python3 -c 'import json,sys; print(",".join(e["title"] for e in json.load(sys.stdin)["ok"]))')" \
  "Lunch talk" "the meeting is back undecided"
# Again, and the row is back under a new id before the Undo: the Undo still
# takes the ignore back, and a second one says there is nothing left.
RECEIPT="$(run calendar_ignore_event "{\"eventId\":$(id_of g-lunch),\"alwaysForSeries\":false}")"
UNDO="$(python3 -c 'import json,sys; print(json.dumps({"receipt": json.loads(sys.argv[1])["ok"]}))' "$RECEIPT")"
LUNCH_ROW="$(id_of g-lunch)"
control "/test/google/change?calendar=work" "$(gcancelled g-lunch)"
sync_now >/dev/null
control "/test/google/change?calendar=work" "$(gevent g-lunch 'Lunch talk' 2024-05-10T13:00:00+02:00 2024-05-10T14:00:00+02:00)"
sync_now >/dev/null
expect_eq "$(q "SELECT id <> $LUNCH_ROW FROM calendar_events WHERE external_id = 'g-lunch'")" "1" "the row is back under a new id"
expect_eq "$(run calendar_undo_ignore "$UNDO")" '{"ok":null}' "the undo after the row came back"
expect_eq "$(run calendar_undo_ignore "$UNDO")" \
  '{"error":"Calendar event'"'"'s ignore is no longer there to undo"}' "a second undo"
expect_eq "$(run calendar_events_range '{"dateFrom":"2024-05-10","dateTo":"2024-05-10"}' |
  python3 -c 'import json,sys; print(",".join(e["title"] for e in json.load(sys.stdin)["ok"]))')" \
  "Lunch talk" "the meeting is undecided after the undo"

# --- The Google account is disconnected: Microsoft's copy of the budget stays decided.
expect_eq "$(run calendar_disconnect "{\"accountId\":$(q "SELECT id FROM calendar_accounts WHERE provider = 'google'")}")" \
  '{"ok":null}' "disconnect Google"
SIGNED_IN="microsoft"
once "Google disconnected"
refused m-bud "Google disconnected"

echo "calendar copies logged once: ok"
