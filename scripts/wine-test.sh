#!/usr/bin/env bash
# Runs a test or benchmark program under Wine in the tests' own prefix (build/wineprefix-test),
# so that tests never share a wineserver, a single-instance lock or files with a running game
# (or in the prefix VELMORA_TEST_WINEPREFIX names: a copy of its own, see alone-test.sh).
# Each run gets its own ALSA default device: a file sink whose raw samples the program can read
# back (VELMORA_SOUND_CAPTURE names the file; it is removed when the run ends).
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
trap 'rm -f "$capture" "$config" "$output"' EXIT
export VELMORA_ALSA_CONFIG="$config" VELMORA_SOUND_CAPTURE="$capture"
: >"$output"
started=$(date +%s.%N)
"$root/scripts/wine-run.sh" "$@" >"$output" 2>&1 &
program=$!
tail -n +1 -s 0.2 -f --pid="$program" "$output"
wait "$program"
code=$?
# A program that ends in failure without a word (Wine's own messages are silenced): its code
# and how long it ran are all there is to tell.
if [ "$code" != 0 ] && [ ! -s "$output" ]; then
    echo "wine-test: $(basename "$1") ended with code $code after $(awk "BEGIN { printf \"%.1f\", $(date +%s.%N) - $started }") s and printed nothing" >&2
fi
exit "$code"
