# start_display: starts an Xvfb display of its own for this run (Xvfb picks a free
# number itself, so parallel runs never share one) and exports DISPLAY; also keeps one
# wineserver running for the run so that each program starts quickly.
start_display() {
    local numberFile n=""
    numberFile=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$numberFile" >/dev/null 2>&1 &
    VELMORA_XVFB_PID=$!
    for _ in $(seq 100); do
        n=$(tr -dc '0-9' <"$numberFile")
        [ -n "$n" ] && break
        sleep 0.1
    done
    rm -f "$numberFile"
    [ -n "$n" ] || { echo "display: Xvfb did not start" >&2; return 1; }
    export DISPLAY=":$n"
    # A wineserver left from an earlier run keeps its desktop on that run's display: end it.
    WINEPREFIX="$VELMORA_ROOT/build/wineprefix" wineserver -k 2>/dev/null || true
    WINEPREFIX="$VELMORA_ROOT/build/wineprefix" wineserver -w 2>/dev/null || true
    WINEPREFIX="$VELMORA_ROOT/build/wineprefix" wineserver -p 2>/dev/null || true
    # The first Wine program of a session starts the prefix's services, which inherit its
    # output; start them here, detached, so that no test's output pipe stays open after it.
    "$VELMORA_ROOT/scripts/wine-run.sh" cmd /c exit >/dev/null 2>&1 </dev/null || true
    trap 'kill $VELMORA_XVFB_PID 2>/dev/null || true; WINEPREFIX="$VELMORA_ROOT/build/wineprefix" wineserver -k 2>/dev/null || true' EXIT
}
