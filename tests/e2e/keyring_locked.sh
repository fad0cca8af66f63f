#!/usr/bin/env bash
# Signing out and disconnecting Jira while the login keyring is locked, through
# zentik-invoke against a real gnome-keyring: the keyring removes nothing and
# says nothing, so both commands must answer a keyring error and leave the
# secret, the e-mail and the connection's settings as they were. Once the
# keyring is unlocked again both go through.
#
# The test runs on a keyring and session bus of its own (locking the shared
# one would fail the other keyring tests running beside it), without a
# display, so the unlock prompts the keyring would show fail at once.
set -euo pipefail

INVOKE="$1"
HERE="$(cd "$(dirname "$0")" && pwd)"
if [ -z "${ZENTIK_LOCKED_KEYRING_BUS:-}" ]; then
  exec env -u DISPLAY -u WAYLAND_DISPLAY ZENTIK_LOCKED_KEYRING_BUS=1 \
    sh "$HERE/../run_with_keyring.sh" bash "$0" "$INVOKE"
fi

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
expect_eq() { [ "$1" == "$2" ] || fail "$3: expected [$2], got [$1]"; }

run() { "$INVOKE" --data-dir "$WORK/data" --error-codes "$@" 2>/dev/null || true; }
setting() { sqlite3 "$WORK/data/jira-tracker.db" "SELECT value FROM settings WHERE key = '$1'"; }
secrets() {
  gdbus call --session -d org.freedesktop.secrets -o /org/freedesktop/secrets \
    -m org.freedesktop.Secret.Service.SearchItems "{'service': 'zentik-time-tracker', 'entry': '$1'}"
}
login_locked() {
  gdbus call --session -d org.freedesktop.secrets -o /org/freedesktop/secrets/collection/login \
    -m org.freedesktop.DBus.Properties.Get org.freedesktop.Secret.Collection Locked
}
NONE="(@ao [], @ao [])"

OUT="$(run auth_save_token '{"token":"session-SECRET","email":"mia@example.com"}' \
  --then settings_save_jira_config '{"baseUrl":"https://acme.atlassian.net","email":"mia@example.com","apiToken":"api-SECRET"}')"
expect_eq "$OUT" $'{"ok":null}\n{"ok":null}' "sign-in and connection saved"

gdbus call --session -d org.freedesktop.secrets -o /org/freedesktop/secrets \
  -m org.freedesktop.Secret.Service.Lock "['/org/freedesktop/secrets/collection/login']" >/dev/null
expect_eq "$(login_locked)" "(<true>,)" "login collection locked"
SESSION_ITEM="$(secrets zentik_session_token)"
[[ "$SESSION_ITEM" == "(@ao [], [objectpath "* ]] || fail "the session token is not a locked item: $SESSION_ITEM"

LOCKED="the keyring is locked, so the secret was not removed; unlock it and try again"
expect_eq "$(run auth_logout)" \
  "{\"error\":\"Failed to delete zentik_session_token: Failed to delete from keyring: $LOCKED\",\"code\":\"keyring\"}" \
  "sign-out with the keyring locked"
expect_eq "$(secrets zentik_session_token)" "$SESSION_ITEM" "the session token stays"
expect_eq "$(setting zentik_email)" "mia@example.com" "the e-mail stays"

expect_eq "$(run settings_disconnect_jira)" \
  "{\"error\":\"Failed to delete from keyring: $LOCKED\",\"code\":\"keyring\"}" \
  "disconnect with the keyring locked"
[ "$(secrets jira_api_token)" != "$NONE" ] || fail "the API token was removed"
expect_eq "$(setting jira_base_url)" "https://acme.atlassian.net" "the Jira address stays"
expect_eq "$(setting jira_email)" "mia@example.com" "the Jira e-mail stays"

# The user unlocks the keyring (here: the daemon started again with the password).
printf '%s' zentik-test | gnome-keyring-daemon --replace --unlock --components=secrets --daemonize >/dev/null
for _ in $(seq 300); do [ "$(login_locked 2>/dev/null)" == "(<false>,)" ] && break; sleep 0.1; done
expect_eq "$(login_locked)" "(<false>,)" "login collection unlocked"
expect_eq "$(run auth_load_token)" '{"ok":{"token":"session-SECRET","email":"mia@example.com"}}' "still signed in"

expect_eq "$(run auth_logout --then auth_load_token)" $'{"ok":null}\n{"ok":null}' "sign-out once unlocked"
expect_eq "$(secrets zentik_session_token)" "$NONE" "the session token is gone"
expect_eq "$(setting zentik_email)" "" "the e-mail is gone"
expect_eq "$(run settings_disconnect_jira)" '{"ok":null}' "disconnect once unlocked"
expect_eq "$(secrets jira_api_token)" "$NONE" "the API token is gone"
expect_eq "$(setting jira_base_url)" "" "the Jira address is gone"
echo "keyring_locked: ok"
