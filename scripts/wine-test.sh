#!/usr/bin/env bash
# Runs a test or benchmark program under Wine in the tests' own prefix (build/wineprefix-test),
# so that tests never share a wineserver, a single-instance lock or files with a running game
# (or in the prefix VELMORA_TEST_WINEPREFIX names: a copy of its own, see alone-test.sh).
# Each run gets its own ALSA default device: a file sink whose raw samples the program can read
# back (VELMORA_SOUND_CAPTURE names the file; it is removed when the run ends).
# Wine's own messages (its error channel, and each module a process loads) are kept apart from
# the program's output; a test program marks how far it got (VELMORA_TEST_PROGRESS, see
# tests/common/TestMain.cpp). A run that ends in failure prints both with its exit code, and what
# the prefix's server wrote meanwhile (VELMORA_TEST_WINESERVER_LOG); a passing run prints none.
# A WINEDEBUG of the caller's is used as it is, its messages shown with the output.
root=$(cd "$(dirname "$0")/.." && pwd)
export VELMORA_WINEPREFIX="${VELMORA_TEST_WINEPREFIX:-$root/build/wineprefix-test}"
capture_dir="$root/build/capture"
mkdir -p "$capture_dir"
capture="$capture_dir/run-$$.raw"
config="$capture_dir/run-$$.conf"
# Whatever format Wine opens the device with, the file holds 16-bit stereo at 44.1 kHz; the
# samples pass through a sink that takes them no faster than they play (ALSA's null device
# alone takes them at once, and play positions would run ahead of the clock).
cat >"$config" <<CONF
pcm.!default {
    type plug
    slave { pcm "velmora_capture"; format S16_LE; rate 44100; channels 2 }
}
pcm.velmora_capture { type file; slave.pcm { type null }; file "|python3 $root/scripts/paced-sink.py $capture"; format "raw" }
ctl.!default { type hw card 0 }
CONF
# The program writes its output to a file, which is shown as it grows: a Wine process the
# program starts (the display's desktop, started by the first program of a session that opens
# a window, and kept while any program uses it) inherits the program's output, and holding the
# caller's pipe it would keep the run from ending until that process ends.
output="$capture_dir/run-$$.out"
wine_log="$capture_dir/run-$$.wine"
progress="$capture_dir/run-$$.progress"
trap 'rm -f "$capture" "$config" "$output" "$wine_log" "$progress"' EXIT
export VELMORA_ALSA_CONFIG="$config" VELMORA_SOUND_CAPTURE="$capture"
export VELMORA_TEST_PROGRESS="Z:${progress//\//\\}"
# (A message from before the process's first thread exists has no thread number.)
wine_pattern='^([0-9a-f]+([.][0-9a-f]+)?:)?(err|warn|fixme|trace):'
if [ -z "${WINEDEBUG:-}" ]; then
    export WINEDEBUG=-all,err+all,+loaddll
else
    wine_pattern='^$.'  # matches no line: the caller's channels are shown as they come
fi
: >"$output"
: >"$wine_log"
rm -f "$progress"
# What the prefix's server (started by test.sh or alone-test.sh) writes while the program runs.
server_log=${VELMORA_TEST_WINESERVER_LOG:-}
server_from=$(stat -c %s "$server_log" 2>/dev/null || echo 0)
name=$(basename "$1")
started=$(date +%s.%N)
"$root/scripts/wine-run.sh" "$@" >"$output" 2>&1 &
program=$!
tail -n +1 -s 0.2 -f --pid="$program" "$output" |
    awk -v wine="$wine_log" -v pattern="$wine_pattern" '
        $0 ~ pattern { print >>wine; fflush(wine); next }
        { print; fflush() }'
wait "$program"
code=$?
ended=$code
# A test program ended from outside (its wineserver killing its processes, say) may end with
# code 0 having printed nothing: one whose main never returned has failed, whatever its code.
outside=""
if [ "$code" = 0 ] && [[ "$name" == test_* ]] && ! grep -qx 'main returns 0' "$progress" 2>/dev/null; then
    outside=", before its main returned: it was ended from outside"
    code=1
fi
if [ "$code" != 0 ]; then
    {
        echo "wine-test: $name ended with code $ended after $(awk "BEGIN { printf \"%.1f\", $(date +%s.%N) - $started }") s$outside"
        if [ -s "$progress" ]; then
            echo "wine-test: its last progress marks:"
            tail -n 3 "$progress" | sed 's/^/    /'
        elif [[ "$name" == test_* ]]; then
            echo "wine-test: it made no progress mark: it never reached its main"
        fi
        # Its own messages, and the last modules it loaded: how far a start went.
        errors=$(grep -v ':trace:loaddll:' "$wine_log")
        loads=$(grep ':trace:loaddll:' "$wine_log")
        if [ -n "$errors" ]; then
            echo "wine-test: Wine's messages ($(wc -l <<<"$errors") lines; at most the last 150):"
            tail -n 150 <<<"$errors" | sed 's/^/    /'
        else
            echo "wine-test: Wine wrote no message"
        fi
        [ -n "$loads" ] && echo "wine-test: the last modules Wine loaded (at most 20 of $(wc -l <<<"$loads")):" &&
            tail -n 20 <<<"$loads" | sed 's/^/    /'
        server=$([ -n "$server_log" ] && tail -c +$((server_from + 1)) "$server_log" 2>/dev/null)
        [ -n "$server" ] && echo "wine-test: the wineserver's messages while it ran (at most the last 50):" &&
            tail -n 50 <<<"$server" | sed 's/^/    /'
    } >&2
fi
exit "$code"
