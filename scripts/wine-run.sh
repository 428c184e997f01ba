#!/usr/bin/env bash
# Runs a built Windows program under 64-bit Wine in the game's prefix (build/wineprefix),
# or in the prefix VELMORA_WINEPREFIX names (the tests' own, see wine-test.sh).
root=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX="${VELMORA_WINEPREFIX:-$root/build/wineprefix}" WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml="
export ALSA_CONFIG_PATH="${VELMORA_ALSA_CONFIG:-$root/build/alsa-null.conf}"
# No on-disk shader cache for the software GL under Wine's Direct3D. Its writer thread runs at
# the lowest priority (nice 19), and the GL library waits for it at the process's exit, which
# comes after the wineserver has been told the process is ending: the wineserver kills a process
# still there about half a second later. With every core busy that thread gets almost no CPU,
# and a program whose tests had all passed was killed at its end.
export MESA_SHADER_CACHE_DISABLE=true
exec /usr/lib/wine/wine64 "$@"
