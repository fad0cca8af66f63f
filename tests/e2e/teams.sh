#!/usr/bin/env bash
# Local teams through zentik-invoke: three teams get violet, emerald, amber at
# positions 0, 1, 2; after deleting the second a new one gets amber at 3; an
# 81-character name is refused and writes nothing.
set -euo pipefail

INVOKE="$1"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
expect_eq() { [ "$1" == "$2" ] || fail "$3: expected [$2], got [$1]"; }
run() { "$INVOKE" --data-dir "$WORK/data" --memory-keyring "$@"; }
team() { sed -E 's/"id":"[0-9a-f-]{36}"/"id":ID/' <<<"$1"; }

OUT="$(run teams_create '{"name":"Alpha"}' --then teams_create '{"name":" Beta "}' --then teams_create '{"name":"Gamma"}')"
expect_eq "$(team "$OUT")" "$(printf '%s\n' \
  '{"ok":{"id":ID,"name":"Alpha","color":"violet","sort_order":0}}' \
  '{"ok":{"id":ID,"name":"Beta","color":"emerald","sort_order":1}}' \
  '{"ok":{"id":ID,"name":"Gamma","color":"amber","sort_order":2}}')" "three teams"

BETA="$(sed -n 2p <<<"$OUT" | sed -E 's/.*"id":"([^"]+)".*/\1/')"
OUT="$(run teams_delete "{\"id\":\"$BETA\"}" --then teams_create '{"name":"Delta"}')"
expect_eq "$(team "$OUT")" "$(printf '%s\n' '{"ok":null}' '{"ok":{"id":ID,"name":"Delta","color":"amber","sort_order":3}}')" \
  "a new team after a deletion"

LONG="$(printf 'x%.0s' $(seq 81))"
set +e
OUT="$(run teams_create "{\"name\":\"$LONG\"}")"
STATUS=$?
set -e
expect_eq "$OUT" '{"error":"name too long (max 80 chars)"}' "81 characters"
[ "$STATUS" -ne 0 ] || fail "a refused command exits non-zero"
expect_eq "$(run teams_list | grep -o '"name":"[^"]*"' | tr '\n' ' ')" '"name":"Alpha" "name":"Gamma" "name":"Delta" ' "the list"
echo "ok"
