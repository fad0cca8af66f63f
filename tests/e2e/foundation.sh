#!/usr/bin/env bash
# zentik-invoke on a new data dir: replies, error texts, and a second start
# that leaves the schema as the first one made it.
set -euo pipefail
invoke=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fails=0

expect() {  # expect EXPECTED_LINE EXPECTED_RC COMMAND [ARGS]
  local want=$1 want_rc=$2
  shift 2
  local got rc=0
  got=$("$invoke" --data-dir "$dir/data" --memory-keyring "$@") || rc=$?
  if [ "$got" != "$want" ] || [ "$rc" != "$want_rc" ]; then
    echo "FAIL: $*"
    echo "  want ($want_rc): $want"
    echo "  got  ($rc): $got"
    fails=$((fails + 1))
  fi
}

expect '{"ok":null}' 0 settings_get '{"key":"never"}'
sqlite3 "$dir/data/jira-tracker.db" .schema >"$dir/first.schema"
expect '{"error":"Command timer_Start not found"}' 1 timer_Start '{}'
expect '{"error":"invalid args `value` for command `settings_set`: command settings_set missing required key value"}' 1 \
  settings_set '{"key":"k"}'
# --error-codes adds the error's code beside its unchanged text.
expect '{"error":"Command timer_Start not found","code":"internal"}' 1 --error-codes timer_Start '{}'
expect '{"error":"invalid args `value` for command `settings_set`: command settings_set missing required key value","code":"invalid_args"}' 1 \
  --error-codes settings_set '{"key":"k"}'
expect '{"ok":null}' 0 settings_set '{"key":"k","value":"v"}'
expect '{"ok":"v"}' 0 settings_get '{"key":"k"}'
expect '{"ok":{"k":"v"}}' 0 settings_get_all
sqlite3 "$dir/data/jira-tracker.db" .schema >"$dir/second.schema"
if ! cmp -s "$dir/first.schema" "$dir/second.schema"; then
  echo "FAIL: a second start changed the schema"
  diff "$dir/first.schema" "$dir/second.schema" || true
  fails=$((fails + 1))
fi
tables=$(sqlite3 "$dir/data/jira-tracker.db" "SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name)")
want_tables="active_timer calendar_accounts calendar_bind_rules calendar_calendars calendar_event_decisions calendar_events calendar_kept_decisions issues settings team_members teams worklogs"
if [ "$tables" != "$want_tables" ]; then
  echo "FAIL: tables are: $tables"
  fails=$((fails + 1))
fi
# A data dir that cannot be created is a clear error.
touch "$dir/file"
out=$("$invoke" --data-dir "$dir/file/sub" --memory-keyring settings_get '{"key":"k"}' 2>&1) && rc=0 || rc=$?
if [ "$rc" = 0 ] || [[ "$out" != "Failed to create app data dir: "* ]]; then
  echo "FAIL: unusable data dir gave ($rc) $out"
  fails=$((fails + 1))
fi
[ "$fails" -eq 0 ]
