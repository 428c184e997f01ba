#!/usr/bin/env bash
# Runs a built Windows program under 64-bit Wine in the project's prefix.
root=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX="$root/build/wineprefix" WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES="mscoree,mshtml="
export ALSA_CONFIG_PATH="$root/build/alsa-null.conf"
exec /usr/lib/wine/wine64 "$@"
