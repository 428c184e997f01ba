#!/usr/bin/env bash
# Creates the Wine prefix the program and the tests run in (once), with a null
# ALSA device for DirectSound and the installation's registry key.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
prefix="$root/build/wineprefix"
mkdir -p "$root/build"
printf 'pcm.!default { type null }\nctl.!default { type hw card 0 }\n' >"$root/build/alsa-null.conf"
if [ ! -f "$prefix/.ready" ]; then
    echo "setup: creating the Wine prefix"
    rm -rf "$prefix"
    WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1
    touch "$prefix/.ready"
fi
