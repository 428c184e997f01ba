# start_display: starts an Xvfb display of its own for this run and exports DISPLAY;
# also keeps one wineserver running for the run so that each program starts quickly.
start_display() {
    local n
    for n in $(seq 90 140); do
        [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
    done
    Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
    VELMORA_XVFB_PID=$!
    export DISPLAY=":$n"
    WINEPREFIX="$VELMORA_ROOT/build/wineprefix" wineserver -p 2>/dev/null || true
    trap 'kill $VELMORA_XVFB_PID 2>/dev/null || true; WINEPREFIX="$VELMORA_ROOT/build/wineprefix" wineserver -k 2>/dev/null || true' EXIT
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
    # The first Wine program of a session starts the prefix's services, which inherit its
    # output; start them here, detached, so that no test's output pipe stays open after it.
    "$VELMORA_ROOT/scripts/wine-run.sh" cmd /c exit >/dev/null 2>&1 </dev/null || true
}
