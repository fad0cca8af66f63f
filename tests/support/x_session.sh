# Sourced by scripts that run the desktop app headless: a private X display
# (Xvfb picks a free number), openbox so that focus and keep-above can be
# seen, and a fresh HOME and XDG_RUNTIME_DIR under the caller's $WORK.
#   start_x_session WIDTHxHEIGHT    (needs $WORK; sets DISPLAY, HOME, XDG_RUNTIME_DIR)
#   stop_x_session                  (call from the caller's EXIT trap)
# start_x_session returns non-zero, with the reason on stderr, when Xvfb or
# the window manager does not start.

XVFB_PID=
WM_PID=

start_x_session() {
    exec 3>"$WORK/display"
    Xvfb -displayfd 3 -screen 0 "$1x24" -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
    XVFB_PID=$!
    exec 3>&-
    for _ in $(seq 300); do
        [ -s "$WORK/display" ] && break
        sleep 0.1
    done
    if [ ! -s "$WORK/display" ]; then
        echo "Xvfb did not start: $(cat "$WORK/xvfb.log")" >&2
        return 1
    fi
    export DISPLAY=":$(head -n1 "$WORK/display")"

    start_window_manager || return 1

    export HOME="$WORK/home" XDG_RUNTIME_DIR="$WORK/run" NO_AT_BRIDGE=1
    mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
}

# openbox, until it manages the display. An X server of an earlier session
# that is still going away can refuse the first connection; openbox then ends
# at once, and every test that needs focus or keep-above would fail.
start_window_manager() {
    for _ in 1 2 3; do
        openbox --sm-disable >>"$WORK/openbox.log" 2>&1 &
        WM_PID=$!
        for _ in $(seq 300); do
            xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && return 0
            kill -0 "$WM_PID" 2>/dev/null || break
            sleep 0.1
        done
        end_process "$WM_PID"
        WM_PID=
        sleep 1
    done
    echo "the window manager did not start: $(tail -n 3 "$WORK/openbox.log")" >&2
    return 1
}

# Ends a child process and waits until it is gone (killed after 10 s): the
# next session may take the same display number only once this server is
# gone, its lock and socket files included.
end_process() {
    kill "$1" 2>/dev/null || return 0
    for _ in $(seq 100); do
        kill -0 "$1" 2>/dev/null || break
        sleep 0.1
    done
    kill -9 "$1" 2>/dev/null
    wait "$1" 2>/dev/null
    return 0
}

stop_x_session() {
    [ -n "$WM_PID" ] && end_process "$WM_PID"
    [ -n "$XVFB_PID" ] && end_process "$XVFB_PID"
    return 0
}
