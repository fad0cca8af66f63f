# The checks of the timer scripts: each runs one zentik-invoke process against
# $DIR (its database $DB) and counts a mismatch in $failures.
# Sourced by timer_cycle.sh and timer_stuck_states.sh, which set INVOKE, DIR, DB
# and failures.

# expect WHAT EXPECTED NOW COMMAND [JSON-ARGS]
expect() {
    local what="$1" expected="$2" now="$3"
    shift 3
    local actual
    actual="$("$INVOKE" --data-dir "$DIR" --memory-keyring --now "$now" "$@" 2>&1)"
    if [[ "$actual" != "$expected" ]]; then
        echo "FAIL: $what"
        echo "  expected: $expected"
        echo "  actual:   $actual"
        failures=$((failures + 1))
    fi
}

# expect_rows WHAT EXPECTED SQL
expect_rows() {
    local what="$1" expected="$2" actual
    actual="$(sqlite3 "$DB" "$3")"
    if [[ "$actual" != "$expected" ]]; then
        echo "FAIL: $what"
        echo "  expected:"
        echo "$expected" | sed 's/^/    /'
        echo "  actual:"
        echo "$actual" | sed 's/^/    /'
        failures=$((failures + 1))
    fi
}
