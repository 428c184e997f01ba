# The arguments of every Xvfb display the scripts start. Without -noreset an X server resets
# whenever its last client leaves, and closes every connection it is setting up at that moment:
# a client that connected just as the one before it (or a prefix's desktop) left found no
# display, or lost it at once (a prefix's first boot ended so).
velmora_xvfb_args=(-screen 0 1920x1080x24 -nolisten tcp -noreset)

# start_display: starts an Xvfb display of its own for this run (Xvfb picks a free
# number itself, so parallel runs never share one), exports DISPLAY, and ends the display
# when the calling script exits. Further arguments go to Xvfb.
start_display() {
    local numberFile n=""
    numberFile=$(mktemp)
    Xvfb -displayfd 3 "${velmora_xvfb_args[@]}" "$@" 3>"$numberFile" >/dev/null 2>&1 &
    VELMORA_XVFB_PID=$!
    for _ in $(seq 100); do
        n=$(tr -dc '0-9' <"$numberFile")
        [ -n "$n" ] && break
        sleep 0.1
    done
    rm -f "$numberFile"
    [ -n "$n" ] || { echo "display: Xvfb did not start" >&2; return 1; }
    export DISPLAY=":$n"
    trap 'kill $VELMORA_XVFB_PID 2>/dev/null || true' EXIT
}

# start_test_wineserver: one wineserver of the tests' prefix for the whole run, so that each
# test program starts quickly; it is ended with the run. Only the tests' prefix is touched:
# a game running in the game's prefix goes on undisturbed.
start_test_wineserver() {
    local prefix="$VELMORA_ROOT/build/wineprefix-test"
    # A wineserver left from an earlier run keeps its desktop on that run's display: end it.
    WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
    WINEPREFIX="$prefix" wineserver -w 2>/dev/null || true
    # The server's own messages go to a log that wine-test.sh shows when a program fails: a
    # client the server ends (for a protocol error, say) ends with code 1 without a word.
    export VELMORA_TEST_WINESERVER_LOG="$VELMORA_ROOT/build/capture/wineserver-test.log"
    mkdir -p "$VELMORA_ROOT/build/capture"
    : >"$VELMORA_TEST_WINESERVER_LOG"
    WINEPREFIX="$prefix" wineserver -p </dev/null >>"$VELMORA_TEST_WINESERVER_LOG" 2>&1 || true
    # The first Wine program of a session starts the prefix's services, which inherit its
    # output; start them here, detached, so that no test's output pipe stays open after it.
    "$VELMORA_ROOT/scripts/wine-test.sh" cmd /c exit >/dev/null 2>&1 </dev/null || true
    trap 'kill $VELMORA_XVFB_PID 2>/dev/null || true; WINEPREFIX="'"$prefix"'" wineserver -k 2>/dev/null || true' EXIT
}
