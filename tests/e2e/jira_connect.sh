#!/usr/bin/env bash
# Connecting Jira by API token through zentik-invoke against a fake Jira on
# 127.0.0.1: the saved connection reads the current user in its camelCase
# form with the right Basic header; a plain http:// address elsewhere is
# refused before anything is sent; Jira's 401 comes back as Jira's error text.
set -euo pipefail

INVOKE="$1"
FAKE="$(dirname "$INVOKE")/fake-jira-server"
WORK="$(mktemp -d)"
SERVER_PID=""
cleanup() {
  if [ -n "$SERVER_PID" ]; then kill "$SERVER_PID" 2>/dev/null || true; wait "$SERVER_PID" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
expect_eq() { [ "$1" == "$2" ] || fail "$3: expected [$2], got [$1]"; }

EMAIL="mia@example.com"
TOKEN="s3cret-token"
AUTH="Basic $(printf '%s:%s' "$EMAIL" "$TOKEN" | base64 -w0)"

"$FAKE" --port-file "$WORK/port" --log "$WORK/requests.jsonl" --expect-auth "$AUTH" \
  --account-id "5b10ac8d82e05b22cc7d4ef5" --name "Mia Krystof" --email "$EMAIL" &
SERVER_PID=$!
for _ in $(seq 200); do [ -s "$WORK/port" ] && break; sleep 0.05; done
[ -s "$WORK/port" ] || fail "fake Jira did not start"
BASE="http://127.0.0.1:$(cat "$WORK/port")"

run() { "$INVOKE" --data-dir "$WORK/data" --memory-keyring "$@" || true; }

# 1. Save the connection, then read the current user in the same core.
OUT="$(run settings_save_jira_config "{\"baseUrl\":\"$BASE/\",\"email\":\"$EMAIL\",\"apiToken\":\"$TOKEN\"}" \
  --then jira_get_myself)"
expect_eq "$(sed -n 1p <<<"$OUT")" '{"ok":null}' "save"
USER_LINE="$(sed -n 2p <<<"$OUT")"
python3 - "$USER_LINE" <<'PY' || fail "user record: $USER_LINE"
import json, sys
user = json.loads(sys.argv[1])["ok"]
assert list(user) == ["accountId", "displayName", "emailAddress", "avatarUrls", "accountType"], list(user)
assert user["accountId"] == "5b10ac8d82e05b22cc7d4ef5"
assert user["displayName"] == "Mia Krystof"
assert user["emailAddress"] == "mia@example.com"
assert user["accountType"] == "atlassian"
assert set(user["avatarUrls"]) == {"16x16", "24x24", "32x32", "48x48"}
PY

# 2. Without a saved connection in this process, Jira is not configured.
expect_eq "$(run jira_get_myself)" \
  '{"error":"Jira not configured. Go to Settings to set up connection."}' "no connection"

# 3. Credentials Jira rejects: its bare 401 becomes the client's text.
expect_eq "$(run jira_test_connection "{\"baseUrl\":\"$BASE\",\"email\":\"$EMAIL\",\"apiToken\":\"wrong\"}")" \
  '{"error":"Jira API error: HTTP 401 Unauthorized"}' "rejected token"

# 4. A plain http:// address that is not this machine is refused, naming the reason.
OUT="$(run settings_save_jira_config "{\"baseUrl\":\"http://jira.example.com\",\"email\":\"$EMAIL\",\"apiToken\":\"$TOKEN\"}" \
  --then jira_get_myself)"
REFUSED="$(sed -n 2p <<<"$OUT")"
grep -q '"error":"Request failed: refusing to send credentials over plain http to jira.example.com' <<<"$REFUSED" \
  || fail "http address: $REFUSED"
grep -q 'https://' <<<"$REFUSED" || fail "http address error names no remedy: $REFUSED"

# What the fake Jira received: two reads of the current user, each with exactly
# the expected headers; nothing went anywhere for the refused address.
kill "$SERVER_PID"; wait "$SERVER_PID" || true; SERVER_PID=""
python3 - "$WORK/requests.jsonl" "$AUTH" "$EMAIL" <<'PY' || fail "recorded requests"
import base64, json, sys
reqs = [json.loads(l) for l in open(sys.argv[1])]
assert [(r["method"], r["path"], r["query"]) for r in reqs] == [("GET", "/rest/api/3/myself", "")] * 2, reqs
first, second = reqs
assert first["headers"]["Authorization"] == sys.argv[2], first
assert second["headers"]["Authorization"] == "Basic " + base64.b64encode((sys.argv[3] + ":wrong").encode()).decode()
for r in reqs:
    assert sorted(h.lower() for h in r["headers"]) == ["accept", "authorization", "host"], r["headers"]
    assert r["headers"]["Accept"] == "application/json"
    assert r["body"] == ""
PY
echo "jira_connect: ok"
