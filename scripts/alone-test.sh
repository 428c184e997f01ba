#!/usr/bin/env bash
# alone-test.sh NAME PROGRAM ARGUMENTS...: runs a test program that needs a screen of its own
# (keys sent through the system go to the foreground window of a display) beside the others.
# It gets, in build/alone/NAME/ (at the depth of build/x64/tests, so that the data folder and
# the sources are found where they are from there):
#   - copies of the test program, the game and its libraries: that folder is its installation
#     folder, with saves, settings and the log of its own;
#   - a copy of the tests' Wine prefix (of build/wineprefix-alone, see wine-prefix.sh) whose
#     registry names that installation folder, and its own wineserver;
#   - an Xvfb display of its own.
# The wineserver and the display are ended when the run ends, however it ends: a watcher ends
# them should this script be killed.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/display.sh"
name=$1 program=$2
shift 2
tests_dir=$(cd "$(dirname "$program")" && pwd)
folder="$(dirname "$(dirname "$tests_dir")")/alone/$name"
prefix="$folder/wineprefix"
template="$root/build/wineprefix-alone"
wineserver=/usr/lib/wine/wineserver
[ -f "$template/.ready" ] || { echo "alone-test: $template is missing: run scripts/setup.sh" >&2; exit 1; }

xvfb_pid="" watcher_pid=""
cleanup() {
    WINEPREFIX="$prefix" "$wineserver" -k 2>/dev/null
    WINEPREFIX="$prefix" "$wineserver" -w 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    [ -f "$folder/xvfb.pid" ] && rm -f "$folder/xvfb.pid"
}

# What an earlier run left (killed before it could clean up): its wineserver and display.
if [ -d "$prefix" ]; then
    WINEPREFIX="$prefix" "$wineserver" -k 2>/dev/null
    WINEPREFIX="$prefix" "$wineserver" -w 2>/dev/null
fi
if [ -f "$folder/xvfb.pid" ]; then
    old=$(cat "$folder/xvfb.pid")
    [ "$(cat "/proc/$old/comm" 2>/dev/null)" = Xvfb ] && kill "$old" 2>/dev/null
fi
rm -rf "$folder"
mkdir -p "$folder"

# The programs (copies: the build may replace the originals in place while a run goes on),
# and the prefix.
cp "$program" "$tests_dir/Velmora.exe" "$tests_dir"/*.dll "$folder/" || exit 1
"$root/scripts/wine-prefix.sh" --copy "$prefix" || exit 1

# The display.
number_file="$folder/display"
Xvfb -displayfd 3 "${velmora_xvfb_args[@]}" -extension MIT-SHM 3>"$number_file" >/dev/null 2>&1 &
xvfb_pid=$!
echo "$xvfb_pid" >"$folder/xvfb.pid"
trap '[ -n "$watcher_pid" ] && kill -9 "$watcher_pid" 2>/dev/null; cleanup' EXIT
trap 'exit 143' TERM INT HUP
# The watcher: ends the wineserver and the display once this script is gone.
script_pid=$$
(
    trap '' TERM INT HUP
    while kill -0 "$script_pid" 2>/dev/null; do sleep 2; done
    cleanup
) >/dev/null 2>&1 </dev/null &
watcher_pid=$!
disown "$watcher_pid"
display=""
for _ in $(seq 300); do
    display=$(tr -dc '0-9' <"$number_file")
    [ -n "$display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
done
[ -n "$display" ] || { echo "alone-test: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display"

# The wineserver, kept while the test's programs come and go; the prefix's services start with
# the registry's update, their output away from the test's.
export VELMORA_TEST_WINEPREFIX="$prefix" VELMORA_TEST_WINESERVER_LOG="$folder/wineserver.log"
WINEPREFIX="$prefix" "$wineserver" -p60 </dev/null >>"$VELMORA_TEST_WINESERVER_LOG" 2>&1
"$root/scripts/wine-prefix.sh" --alone "$prefix" "$folder" </dev/null >"$folder/prefix.log" 2>&1 ||
    { cat "$folder/prefix.log" >&2; exit 1; }

"$root/scripts/wine-test.sh" "$folder/$(basename "$program")" "$@"
