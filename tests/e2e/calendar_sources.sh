#!/usr/bin/env bash
# Calendar sources through zentik-invoke against fake vendor, Google and Graph
# services on 127.0.0.1: signing in a Google account stores a sealed token
# pair; a sync stores the fake's events; a 429 with Retry-After 30 puts the
# account off for 30 s and later passes skip it; a Graph next link naming
# another host is not followed and no token goes there; Graph events whose
# times cannot be read are skipped, not the calendar they are in.
set -euo pipefail

INVOKE="$1"
FAKE="$(dirname "$INVOKE")/fake-calendar-server"
WORK="$(mktemp -d)"
SERVER_PID=""
cleanup() {
  if [ -n "$SERVER_PID" ]; then kill "$SERVER_PID" 2>/dev/null || true; wait "$SERVER_PID" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
expect_eq() { [ "$1" == "$2" ] || fail "$3: expected [$2], got [$1]"; }

"$FAKE" --port-file "$WORK/ports" --log "$WORK/requests.jsonl" &
SERVER_PID=$!
for _ in $(seq 200); do [ -s "$WORK/ports" ] && break; sleep 0.05; done
[ -s "$WORK/ports" ] || fail "fake calendar services did not start"
url() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])' "$WORK/ports" "$1"; }

NOW="2024-05-10T12:00:00+02:00"
export TZ="Europe/Berlin"
run() {
  "$INVOKE" --data-dir "$WORK/data" --memory-keyring --now "$1" --vendor-url "$(url vendor)" \
    --google-url "$(url google)" --graph-url "$(url graph)" --google-revoke-url "$(url revoke)" "${@:2}" || true
}

# 1. Sign in a Google account, sync it, then ask for the team calendar too,
#    which the service throttles with Retry-After 30, and sync twice more.
OUT="$(run "$NOW" calendar_oauth_start '{"provider":"google"}' \
  --then calendar_oauth_poll '{"deviceCode":"dev-google","provider":"google"}' \
  --then calendar_sync_now \
  --then calendar_set_calendar_selected '{"calendarId":2,"selected":true}' \
  --then calendar_sync_now \
  --then calendar_sync_now)"
expect_eq "$(sed -n 1p <<<"$OUT")" \
  '{"ok":{"device_code":"dev-google","authorize_url":"https://accounts.example.com/device?code=google","expires_in":600,"interval":1}}' "start"
expect_eq "$(sed -n 2p <<<"$OUT")" \
  '{"ok":{"status":"approved","account_id":1,"error_code":null,"error_description":null}}' "poll"
expect_eq "$(sed -n 3p <<<"$OUT")" '{"ok":{"synced_accounts":1,"failed":[]}}' "first sync"
expect_eq "$(sed -n 4p <<<"$OUT")" '{"ok":null}' "select team"
expect_eq "$(sed -n 5p <<<"$OUT")" '{"ok":{"synced_accounts":0,"failed":[{"account_id":1,"error":"rate_limited"}]}}' "throttled"
expect_eq "$(sed -n 6p <<<"$OUT")" '{"ok":{"synced_accounts":0,"failed":[]}}' "skipped while backed off"

DBFILE="$(find "$WORK/data" -name '*.db' | head -n1)"
[ -n "$DBFILE" ] || fail "no database file"
q() { sqlite3 "$DBFILE" "$1"; }
TOKENS="$(q "SELECT access_token_enc || ' ' || refresh_token_enc FROM calendar_accounts WHERE id = 1")"
[[ "$TOKENS" =~ ^enc:v1:[0-9a-f]+\ enc:v1:[0-9a-f]+$ ]] || fail "tokens not sealed: $TOKENS"
grep -q "google-access\|google-refresh" "$DBFILE" && fail "a token is stored in the clear"
expect_eq "$(q "SELECT group_concat(external_id, ',') FROM (SELECT external_id FROM calendar_events ORDER BY external_id)")" \
  "w1,w2,w3" "stored events"
expect_eq "$(q "SELECT next_sync_after || ' ' || last_error FROM calendar_accounts WHERE id = 1")" \
  "2024-05-10T12:00:30+02:00 rate_limited" "back-off stamp"

# 2. 29 s later the account is still not due: nothing is asked of Google.
expect_eq "$(run "2024-05-10T12:00:29+02:00" calendar_sync_now)" '{"ok":{"synced_accounts":0,"failed":[]}}' "still skipped"

# 3. A Microsoft account whose delta query links to another host.
OUT="$(run "$NOW" calendar_oauth_poll '{"deviceCode":"dev-microsoft","provider":"microsoft"}' \
  --then calendar_sync_now)"
expect_eq "$(sed -n 1p <<<"$OUT")" \
  '{"ok":{"status":"approved","account_id":2,"error_code":null,"error_description":null}}' "microsoft poll"
expect_eq "$(sed -n 2p <<<"$OUT")" '{"ok":{"synced_accounts":0,"failed":[{"account_id":2,"error":"untrusted Graph link"}]}}' \
  "graph next link refused"

# 4. With only the Microsoft "meetings" calendar and Google's "work" selected
#    (each run has its own memory keyring, so both accounts sign in again):
#    the two Graph events whose times cannot be read are passed over with a
#    line each, and the valid ones beside them are stored.
MEETINGS="$(q "SELECT id FROM calendar_calendars WHERE external_id = 'meetings'")"
INBOX="$(q "SELECT id FROM calendar_calendars WHERE external_id = 'inbox'")"
TEAM="$(q "SELECT id FROM calendar_calendars WHERE external_id = 'team'")"
OUT="$(run "2024-05-10T12:10:00+02:00" calendar_oauth_poll '{"deviceCode":"dev-google","provider":"google"}' \
  --then calendar_oauth_poll '{"deviceCode":"dev-microsoft","provider":"microsoft"}' \
  --then calendar_set_calendar_selected "{\"calendarId\":$INBOX,\"selected\":false}" \
  --then calendar_set_calendar_selected "{\"calendarId\":$TEAM,\"selected\":false}" \
  --then calendar_set_calendar_selected "{\"calendarId\":$MEETINGS,\"selected\":true}" \
  --then calendar_sync_now 2>"$WORK/sync4.err")"
expect_eq "$(sed -n 6p <<<"$OUT")" '{"ok":{"synced_accounts":2,"failed":[]}}' "unreadable events skipped"
expect_eq "$(q "SELECT group_concat(external_id || ' ' || starts_at, ',') FROM (SELECT e.external_id, e.starts_at FROM calendar_events e JOIN calendar_calendars c ON c.id = e.calendar_id WHERE c.external_id = 'meetings' ORDER BY e.external_id)")" \
  "m1 2024-05-10T10:00:00+02:00,m2 2024-05-13T16:00:00+02:00" "valid Graph events stored"
expect_eq "$(q "SELECT coalesce(last_error, '') FROM calendar_accounts WHERE id = 2")" "" "no error kept for the Microsoft account"
grep -qF 'calendar sync: skipped an event: bad Graph dateTime "0000-00-00T00:00:00"' "$WORK/sync4.err" \
  || fail "no line for the zero date: $(cat "$WORK/sync4.err")"
grep -qF 'calendar sync: skipped an event: bad Graph dateTime "2026-01-05T09:00:00+05:00"' "$WORK/sync4.err" \
  || fail "no line for the offset: $(cat "$WORK/sync4.err")"

kill "$SERVER_PID"; wait "$SERVER_PID" || true; SERVER_PID=""
python3 - "$WORK/requests.jsonl" <<'PY' || fail "request log"
import json, sys
reqs = [json.loads(l) for l in open(sys.argv[1])]
assert not [r for r in reqs if r["server"] == "elsewhere"], "a request reached the other host"
graph = [r for r in reqs if r["server"] == "graph"]
assert graph and all(r["headers"].get("Authorization") == "Bearer microsoft-access" for r in graph)
google = [r for r in reqs if r["server"] == "google"]
assert all(r["headers"].get("Authorization") == "Bearer google-access" for r in google)
# The throttled calendar was asked once; the later passes skipped the account.
assert len([r for r in google if r["path"].endswith("/team/events")]) == 1, google
PY
echo "calendar sources: ok"
