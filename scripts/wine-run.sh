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
# Wine's loader sits at a fixed address (0x7d000000) a little below the page Windows keeps for
# its shared user data (0x7ffe0000), and the kernel starts a program's heap anywhere in the
# gigabyte above the program. Now and then the heap of a starting Wine process covered that
# page: Wine could not map its shared data and the process ended at once with code 1, saying so
# on Wine's error channel only ("failed to map the shared user data: c0000018"). Without
# address randomization the heap starts right after the loader; the processes Wine starts from
# this one inherit it. Where the system refuses that (some containers), Wine runs as it is.
no_random=()
setarch "$(uname -m)" -R true 2>/dev/null && no_random=(setarch "$(uname -m)" -R)
exec "${no_random[@]}" /usr/lib/wine/wine64 "$@"
