#!/usr/bin/env bash
# Runs a built Windows program under 64-bit Wine in the game's prefix (build/wineprefix),
# or in the prefix VELMORA_WINEPREFIX names (the tests' own, see wine-test.sh).
root=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX="${VELMORA_WINEPREFIX:-$root/build/wineprefix}" WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml="
export ALSA_CONFIG_PATH="${VELMORA_ALSA_CONFIG:-$root/build/alsa-null.conf}"
exec /usr/lib/wine/wine64 "$@"
