# Sourced by the command-line end-to-end scripts that talk to the fake Jira:
# a work directory removed at exit together with every server started into
# PIDS, Berlin time, the checks the scripts share, and the Jira account they
# connect as (ME, EMAIL, TOKEN and the Basic AUTH header built from them).
WORK="$(mktemp -d)"
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT
export TZ=Europe/Berlin

fail() { echo "FAIL: $*" >&2; exit 1; }
# wait_port FILE: a server started in the background writes its port there.
wait_port() {
  for _ in $(seq 400); do [ -s "$1" ] && return 0; sleep 0.05; done
  fail "no port in $1"
}
expect_eq() { [ "$1" == "$2" ] || fail "$3: expected [$2], got [$1]"; }

ME="5b10ac8d82e05b22cc7d4ef5"
EMAIL="mia@example.com"
TOKEN="s3cret-token"
AUTH="Basic $(printf '%s:%s' "$EMAIL" "$TOKEN" | base64 -w0)"
