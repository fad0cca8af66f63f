#!/usr/bin/env bash
# What the user decided about a meeting holds through zentik-invoke against
# the fake vendor and Google services on 127.0.0.1:
# - a calendar that needs more pages than a fetch may ask for fails alone,
#   with its error on it, while the account's other calendars sync;
# - a meeting logged through its copy in another calendar, or one that a
#   worklog already records, is not logged again;
# - a logged meeting (its worklog's note and length edited since) and an
#   ignored one stay decided when Google reports them cancelled and back,
#   private and public again, and when the account is disconnected and
#   connected again;
# - a log by a series rule computed before "Ignore always for this series" is
#   refused, and the ignore's Undo still puts the rule back.
set -uo pipefail

INVOKE="$1"
FAKE="$(dirname "$INVOKE")/fake-calendar-server"
WORK="$(mktemp -d)"
SERVER_PID=""
cleanup() {
  if [ -n "$SERVER_PID" ]; then kill "$SERVER_PID" 2>/dev/null || true; wait "$SERVER_PID" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL: $1"
  echo "  expected: $2"
  echo "  actual:   $3"
  failures=$((failures + 1))
}
expect_eq() { [ "$1" == "$2" ] || fail "$3" "$2" "$1"; }

"$FAKE" --port-file "$WORK/ports" --log "$WORK/requests.jsonl" &
SERVER_PID=$!
for _ in $(seq 400); do [ -s "$WORK/ports" ] && break; sleep 0.05; done
[ -s "$WORK/ports" ] || { echo "FAIL: fake calendar services did not start"; exit 1; }
# The services' addresses, read once: an interpreter's start is slow on a
# loaded machine, and every run of zentik-invoke names three of them.
read -r VENDOR GOOGLE GRAPH REVOKE < <(python3 -c 'import json,sys; p=json.load(open(sys.argv[1]))
print(p["vendor"], p["google"], p["graph"], p["revoke"])' "$WORK/ports")
[ -n "$REVOKE" ] || { echo "FAIL: the fake services' addresses"; exit 1; }

# control PATH JSON: changes what the fake Google serves.
control() {
  curl -sSf --max-time 60 -o /dev/null -H 'Content-Type: application/json' --data-binary "$2" "$VENDOR$1" ||
    { echo "FAIL: control $1"; exit 1; }
}

# event ID TITLE START END [EXTRA-JSON-MEMBERS]: a Google event as JSON
event() {
  local extra="${5:-}"
  echo "{\"kind\":\"calendar#event\",\"id\":\"$1\",\"status\":\"confirmed\",\"summary\":\"$2\",\"start\":{\"dateTime\":\"$3\"},\"end\":{\"dateTime\":\"$4\"}${extra:+,$extra}}"
}

export TZ="Europe/Berlin"
NOW="2024-05-10T12:00:00+02:00"
# Every process has its own memory keyring, so a run that syncs signs in
# first; the sign-in renews the stored account of the same address.
run() {
  "$INVOKE" --data-dir "$WORK/data" --memory-keyring --now "$NOW" --vendor-url "$VENDOR" \
    --google-url "$GOOGLE" --graph-url "$GRAPH" --google-revoke-url "$REVOKE" "$@" 2>>"$WORK/stderr" || true
}
sync_line() { run calendar_oauth_poll '{"deviceCode":"dev-google","provider":"google"}' --then calendar_sync_now | sed -n 2p; }

STANDUP='"recurringEventId":"standup"'
control /test/google/calendars '[{"kind":"calendar#calendarListEntry","id":"work","summary":"Work","primary":true},
  {"kind":"calendar#calendarListEntry","id":"big","summary":"Big"},
  {"kind":"calendar#calendarListEntry","id":"team","summary":"Team"}]'
control "/test/google/events?calendar=work" "[
  $(event p1 Planning 2024-05-08T10:00:00+02:00 2024-05-08T11:00:00+02:00),
  $(event r1 Review 2024-05-08T14:00:00+02:00 2024-05-08T15:00:00+02:00),
  $(event d1 Demo 2024-05-09T15:00:00+02:00 2024-05-09T16:00:00+02:00),
  $(event x1 'Sync with Ana' 2024-05-09T11:00:00+02:00 2024-05-09T11:30:00+02:00),
  $(event s1 Standup 2024-05-08T09:00:00+02:00 2024-05-08T09:15:00+02:00 "$STANDUP"),
  $(event s2 Standup 2024-05-09T09:00:00+02:00 2024-05-09T09:15:00+02:00 "$STANDUP"),
  $(event s3 Standup 2024-05-10T09:00:00+02:00 2024-05-10T09:15:00+02:00 "$STANDUP")]"
# The team calendar holds a copy of the demo, at the same instants in another offset.
control "/test/google/events?calendar=team" "[$(event t-d1 Demo 2024-05-09T13:00:00Z 2024-05-09T14:00:00Z)]"
# 51 events served one to a page: the 50th page still names a next one.
BIG="$(python3 -c 'import json; print(json.dumps([{"kind":"calendar#event","id":f"b{i}","status":"confirmed","summary":f"B{i}","start":{"dateTime":"2024-05-07T08:00:00+02:00"},"end":{"dateTime":"2024-05-07T08:30:00+02:00"}} for i in range(51)]))')"
control "/test/google/events?calendar=big&page_size=1" "$BIG"

expect_eq "$(run calendar_oauth_start '{"provider":"google"}' --then calendar_oauth_poll '{"deviceCode":"dev-google","provider":"google"}' --then calendar_sync_now | sed -n 3p)" \
  '{"ok":{"synced_accounts":1,"failed":[]}}' "first sync, the primary calendar only"
DB="$(find "$WORK/data" -name '*.db' | head -n1)"
q() { sqlite3 "$DB" "$1"; }
q "INSERT INTO settings (key, value) VALUES ('jira_site_url', 'https://acme.atlassian.net')"
id_of() { q "SELECT id FROM calendar_events WHERE external_id = '$1'"; }
cal_id() { q "SELECT id FROM calendar_calendars WHERE external_id = '$1'"; }

# --- The page cap fails the big calendar alone; the team calendar behind it syncs.
run calendar_set_calendar_selected "{\"calendarId\":$(cal_id big),\"selected\":true}" >/dev/null
run calendar_set_calendar_selected "{\"calendarId\":$(cal_id team),\"selected\":true}" >/dev/null
expect_eq "$(sync_line)" '{"ok":{"synced_accounts":0,"failed":[{"account_id":1,"error":"too many pages"}]}}' \
  "the big calendar fails the pass"
expect_eq "$(q "SELECT count(*) FROM calendar_events e JOIN calendar_calendars c ON c.id = e.calendar_id WHERE c.external_id = 'team'")" \
  "1" "the team calendar's meeting is stored"
expect_eq "$(q "SELECT coalesce(next_sync_after, 'none') FROM calendar_accounts WHERE id = 1")" "none" "no back-off for the account"
ACCOUNTS="$(run calendar_list_accounts)"
expect_eq "$(python3 -c 'import json,sys; print(";".join("%s=%s" % (c["external_id"], c["last_error"]) for c in json.loads(sys.argv[1])["ok"][0]["calendars"]))' "$ACCOUNTS")" \
  "work=None;big=too many pages;team=None" "the error is shown on the big calendar only"
expect_eq "$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["ok"][0]["last_error_scope"])' "$ACCOUNTS")" \
  "calendars" "the account itself synced"
run calendar_set_calendar_selected "{\"calendarId\":$(cal_id big),\"selected\":false}" >/dev/null
expect_eq "$(sync_line)" '{"ok":{"synced_accounts":1,"failed":[]}}' "the account syncs without the big calendar"

# listed FROM TO: the titles calendar_events_range lists, by start
listed() {
  run calendar_events_range "{\"dateFrom\":\"$1\",\"dateTo\":\"$2\"}" |
    python3 -c 'import json,sys; r=json.load(sys.stdin); print(",".join(e["title"] for e in r["ok"]) if "ok" in r else r)'
}
expect_eq "$(listed 2024-05-08 2024-05-10)" "Standup,Planning,Review,Standup,Sync with Ana,Demo,Demo,Standup" "everything listed"

# --- A copy logged elsewhere, and a meeting a worklog already records, are refused.
run calendar_log_event "{\"eventId\":$(id_of d1),\"issueKey\":\"PROJ-2\",\"source\":\"manual\",\"remember\":false}" >/dev/null
expect_eq "$(run calendar_log_event "{\"eventId\":$(id_of t-d1),\"issueKey\":\"PROJ-2\",\"source\":\"default\",\"remember\":false}")" \
  '{"error":"A copy of this calendar event in another calendar already has a decision"}' "the copy is refused"
run create_worklog '{"issueKey":"PROJ-3","startedAt":"2024-05-09T11:00:00+02:00","durationSeconds":1800,"description":"Sync with Ana"}' >/dev/null
expect_eq "$(run calendar_log_event "{\"eventId\":$(id_of x1),\"issueKey\":\"PROJ-3\",\"source\":\"keyword\",\"remember\":false}")" \
  '{"error":"A worklog already records this calendar event"}' "the recorded meeting is refused"
expect_eq "$(q "SELECT group_concat(description, ',') FROM (SELECT description FROM worklogs ORDER BY id)")" \
  "Demo,Sync with Ana" "no second worklog"

# --- A series ignored always wins over a rule's log computed before it.
run calendar_log_event "{\"eventId\":$(id_of s1),\"issueKey\":\"PROJ-4\",\"source\":\"manual\",\"remember\":true}" >/dev/null
RULE_BEFORE="$(q "SELECT issue_key, hits, last_used_at FROM calendar_bind_rules WHERE match_kind = 'series'")"
RECEIPT="$(run calendar_ignore_event "{\"eventId\":$(id_of s2),\"alwaysForSeries\":true}")"
expect_eq "$(run calendar_log_event "{\"eventId\":$(id_of s3),\"issueKey\":\"PROJ-4\",\"source\":\"rule_series\",\"remember\":false}")" \
  "{\"error\":\"Calendar event's series is ignored\"}" "the rule's log is refused"
expect_eq "$(q "SELECT coalesce(issue_key, 'hidden') FROM calendar_bind_rules WHERE match_kind = 'series'")" "hidden" \
  "the series stays hidden"
run calendar_undo_ignore "$(python3 -c 'import json,sys; print(json.dumps({"receipt": json.loads(sys.argv[1])["ok"]}))' "$RECEIPT")" >/dev/null
expect_eq "$(q "SELECT issue_key, hits, last_used_at FROM calendar_bind_rules WHERE match_kind = 'series'")" "$RULE_BEFORE" \
  "the ignore's Undo puts the rule back"

# --- Planning logged, its worklog's note and length edited; Review ignored.
run calendar_log_event "{\"eventId\":$(id_of p1),\"issueKey\":\"PROJ-1\",\"source\":\"manual\",\"remember\":false}" >/dev/null
PLANNING_WORKLOG="$(q "SELECT id FROM worklogs WHERE description = 'Planning'")"
run update_worklog "{\"id\":$PLANNING_WORKLOG,\"description\":\"Planning: the roadmap\",\"durationSeconds\":3000}" >/dev/null
run calendar_ignore_event "{\"eventId\":$(id_of r1),\"alwaysForSeries\":false}" >/dev/null
WORKLOGS_BEFORE="$(q "SELECT count(*) FROM worklogs")"

# still_decided WHEN: Planning and Review are not listed, their rows carry
# their decisions, and Planning cannot be logged a second time.
still_decided() {
  expect_eq "$(listed 2024-05-08 2024-05-08)" "" "$1: nothing of the 8th listed"
  expect_eq "$(q "SELECT d.status || ':' || coalesce(d.worklog_id, '') FROM calendar_event_decisions d JOIN calendar_events e ON e.id = d.event_id WHERE e.external_id = 'p1'")" \
    "logged:$PLANNING_WORKLOG" "$1: Planning keeps its worklog"
  expect_eq "$(q "SELECT d.status FROM calendar_event_decisions d JOIN calendar_events e ON e.id = d.event_id WHERE e.external_id = 'r1'")" \
    "ignored" "$1: Review stays ignored"
  expect_eq "$(run calendar_log_event "{\"eventId\":$(id_of p1),\"issueKey\":\"PROJ-1\",\"source\":\"default\",\"remember\":false}")" \
    '{"error":"Calendar event already has a decision"}' "$1: Planning is not logged again"
  expect_eq "$(q "SELECT count(*) FROM worklogs")" "$WORKLOGS_BEFORE" "$1: no new worklog"
}

# 1. Cancelled and back.
control "/test/google/change?calendar=work" '{"kind":"calendar#event","id":"p1","status":"cancelled"}'
expect_eq "$(sync_line)" '{"ok":{"synced_accounts":1,"failed":[]}}' "the cancel syncs"
expect_eq "$(q "SELECT count(*) FROM calendar_events WHERE external_id = 'p1'")" "0" "the cancelled row is gone"
control "/test/google/change?calendar=work" "$(event p1 Planning 2024-05-08T10:00:00+02:00 2024-05-08T11:00:00+02:00)"
expect_eq "$(sync_line)" '{"ok":{"synced_accounts":1,"failed":[]}}' "the restore syncs"
still_decided "cancelled and back"

# 2. Private and public again.
control "/test/google/change?calendar=work" "$(event p1 Planning 2024-05-08T10:00:00+02:00 2024-05-08T11:00:00+02:00 '"visibility":"private"')"
control "/test/google/change?calendar=work" "$(event r1 Review 2024-05-08T14:00:00+02:00 2024-05-08T15:00:00+02:00 '"visibility":"private"')"
sync_line >/dev/null
expect_eq "$(q "SELECT count(*) FROM calendar_events WHERE external_id IN ('p1', 'r1')")" "0" "the private rows are gone"
control "/test/google/change?calendar=work" "$(event p1 Planning 2024-05-08T10:00:00+02:00 2024-05-08T11:00:00+02:00)"
control "/test/google/change?calendar=work" "$(event r1 Review 2024-05-08T14:00:00+02:00 2024-05-08T15:00:00+02:00)"
sync_line >/dev/null
still_decided "private and public again"

# 3. Disconnected and connected again.
expect_eq "$(run calendar_disconnect '{"accountId":1}')" '{"ok":null}' "disconnect"
expect_eq "$(q "SELECT count(*) FROM calendar_events")" "0" "the account's meetings are gone"
expect_eq "$(sync_line)" '{"ok":{"synced_accounts":1,"failed":[]}}' "the account comes back"
still_decided "disconnected and connected again"

# The big calendar was asked for at most 50 pages in each pass that read it.
kill "$SERVER_PID"; wait "$SERVER_PID" 2>/dev/null; SERVER_PID=""
expect_eq "$(python3 -c 'import json,sys; print(sum(1 for l in open(sys.argv[1]) if json.loads(l)["path"].endswith("/calendars/big/events")))' "$WORK/requests.jsonl")" \
  "50" "page requests of the big calendar"

if ((failures > 0)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "calendar decisions kept: ok"
