# Sourced by scripts that run the desktop app headless: a private X display
# (Xvfb picks a free number), openbox so that focus and keep-above can be
# seen, and a fresh HOME and XDG_RUNTIME_DIR under the caller's $WORK.
#   start_x_session WIDTHxHEIGHT    (needs $WORK; sets DISPLAY, HOME, XDG_RUNTIME_DIR)
#   stop_x_session                  (call from the caller's EXIT trap)
# start_x_session returns non-zero, with the reason on stderr, when Xvfb does not start.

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

    openbox --sm-disable >"$WORK/openbox.log" 2>&1 &
    WM_PID=$!
    for _ in $(seq 300); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
        sleep 0.1
    done

    export HOME="$WORK/home" XDG_RUNTIME_DIR="$WORK/run" NO_AT_BRIDGE=1
    mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
}

stop_x_session() {
    [ -n "$WM_PID" ] && kill "$WM_PID" 2>/dev/null
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
    return 0
}
