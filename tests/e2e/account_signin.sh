#!/usr/bin/env bash
# Signing in to the vendor service through zentik-invoke against a scripted
# vendor on 127.0.0.1: a start answered 201 with junk members gives the
# defaults; the poll's statuses map to the interface's words; the approved
# session round-trips through the real keyring and sign-out forgets it.
set -euo pipefail

INVOKE="$1"
HERE="$(cd "$(dirname "$0")" && pwd)"
WORK="$(mktemp -d)"
SERVER_PID=""
cleanup() {
  if [ -n "$SERVER_PID" ]; then kill "$SERVER_PID" 2>/dev/null || true; wait "$SERVER_PID" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
expect_eq() { [ "$1" == "$2" ] || fail "$3: expected [$2], got [$1]"; }

cat >"$WORK/script.json" <<'JSON'
{
  "POST /api/v1/auth/device": [[201, "{\"device_code\":42,\"user_code\":null,\"expires_in\":-3,\"interval\":1.5}"]],
  "POST /api/v1/auth/device/token": [
    [428, "{}"], [404, "{}"], [410, "{}"], [500, "{\"status\":\"slow_down\"}"], [503, "{}"],
    [200, "{\"token\":\"sess-e2e-token\",\"email\":\"mia@example.com\"}"]
  ]
}
JSON
python3 "$HERE/fakes/scripted_http.py" "$WORK/port" "$WORK/requests.jsonl" "$WORK/script.json" &
SERVER_PID=$!
for _ in $(seq 200); do [ -s "$WORK/port" ] && break; sleep 0.05; done
[ -s "$WORK/port" ] || fail "fake vendor did not start"
VENDOR="http://127.0.0.1:$(cat "$WORK/port")"

# The real keyring (the test runs inside a session with an unlocked one) unless told otherwise.
KEYRING_FLAG=()
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then KEYRING_FLAG=(--memory-keyring); fi
run() { "$INVOKE" --data-dir "$WORK/data" "${KEYRING_FLAG[@]}" --vendor-url "$VENDOR" "$@" || true; }

expect_eq "$(run auth_start_device_flow)" \
  '{"ok":{"device_code":"","user_code":"","verification_url":"","expires_in":600,"interval":5}}' "start"

for want in authorization_pending invalid expired slow_down error; do
  expect_eq "$(run auth_poll_device_token '{"deviceCode":"dc-1"}')" \
    "{\"ok\":{\"status\":\"$want\",\"token\":null,\"email\":null}}" "poll $want"
done
expect_eq "$(run auth_poll_device_token '{"deviceCode":"dc-1"}')" \
  '{"ok":{"status":"approved","token":"sess-e2e-token","email":"mia@example.com"}}' "poll approved"

OUT="$(run auth_save_token '{"token":"sess-e2e-token","email":"mia@example.com"}' --then auth_load_token)"
expect_eq "$(sed -n 1p <<<"$OUT")" '{"ok":null}' "save"
expect_eq "$(sed -n 2p <<<"$OUT")" '{"ok":{"token":"sess-e2e-token","email":"mia@example.com"}}' "load"
# A new process reads the same session back from the keyring.
expect_eq "$(run auth_load_token)" '{"ok":{"token":"sess-e2e-token","email":"mia@example.com"}}' "load again"
# The token never lands in the database.
if sqlite3 "$WORK/data/jira-tracker.db" .dump | grep -q sess-e2e-token; then fail "token stored in the database"; fi

expect_eq "$(run auth_logout --then auth_load_token)" $'{"ok":null}\n{"ok":null}' "logout"

kill "$SERVER_PID"; wait "$SERVER_PID" 2>/dev/null || true; SERVER_PID=""
python3 - "$WORK/requests.jsonl" <<'PY' || fail "recorded requests"
import json, sys
reqs = [json.loads(l) for l in open(sys.argv[1])]
assert reqs[0]["route"] == "POST /api/v1/auth/device", reqs[0]
assert json.loads(reqs[0]["body"]) == {"client_name": "Zentik Time Tracker"}
for r in reqs[1:]:
    assert r["route"] == "POST /api/v1/auth/device/token", r
    assert json.loads(r["body"]) == {"device_code": "dc-1"}
for r in reqs:
    assert "Authorization" not in r["headers"], r
PY
echo "account_signin: ok"
