#!/bin/sh
# Runs a command with a private, unlocked gnome-keyring on a private session
# bus, so code that uses the Secret Service can be tested without touching the
# user's own keyring:
#     tests/run_with_keyring.sh CMD [ARGS...]
# The command's exit code is passed through.
set -u

if [ "$#" -eq 0 ]; then
    echo "usage: $0 CMD [ARGS...]" >&2
    exit 2
fi
for tool in dbus-run-session gnome-keyring-daemon gdbus; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "run_with_keyring: $tool is not installed" >&2
        exit 2
    fi
done

# Fresh HOME and runtime dir, set before the bus starts so that the daemon
# (and anything the bus activates) keeps its files there.
home=$(mktemp -d) || exit 2
runtime=$(mktemp -d) || { rm -rf "$home"; exit 2; }
chmod 700 "$home" "$runtime"
trap 'rm -rf "$home" "$runtime"' EXIT
export HOME="$home" XDG_RUNTIME_DIR="$runtime"

status=0
dbus-run-session -- sh -c '
    # The password unlocks (and first creates) the login keyring.
    printf "%s" "zentik-test" | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null
    # Until the daemon owns the name a first call could make the bus start a
    # second daemon, so wait for it (at most 5 s).
    tries=0
    until gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus \
            -m org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null | grep -q true; do
        tries=$((tries + 1))
        if [ "$tries" -ge 50 ]; then
            echo "run_with_keyring: no Secret Service on the bus after 5 s; running anyway" >&2
            break
        fi
        sleep 0.1
    done
    exec "$@"
' run_with_keyring "$@" || status=$?
exit "$status"
