#!/usr/bin/env bash
# Runs a test or benchmark program under Wine in the tests' own prefix (build/wineprefix-test),
# so that tests never share a wineserver, a single-instance lock or files with a running game.
root=$(cd "$(dirname "$0")/.." && pwd)
export VELMORA_WINEPREFIX="$root/build/wineprefix-test"
exec "$root/scripts/wine-run.sh" "$@"
