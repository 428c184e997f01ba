#!/usr/bin/env bash
# Installs what is missing, builds everything, prepares the data and starts the game.
set -euo pipefail
source "$(dirname "$0")/scripts/display.sh"
# On a display of its own there is no window manager: the game's window is then not handed
# to one (Wine would wait two seconds for it when the window closes).
managed=Y
# The display comes first, so that every Wine program of the game's prefix (the set-up's
# registry writes among them) runs on the game's display: the prefix's desktop stays on the
# display its first program had. On a first set-up Xvfb is installed by it: then the display
# comes after it, once what the set-up started in the prefix has ended.
own_display() {
    if [ -z "${DISPLAY:-}" ]; then
        start_display
        managed=N
    fi
}
if command -v Xvfb >/dev/null; then
    own_display
    # Wine's first start in the game's prefix (its server and services, about a second) goes
    # on while the set-up checks what changed, once the prefix has been made.
    if [ -f "$(dirname "$0")/build/wineprefix/.registry" ]; then
        "$(dirname "$0")/scripts/wine-run.sh" cmd /c exit >/dev/null 2>&1 </dev/null &
    fi
    source "$(dirname "$0")/scripts/setup.sh"
else
    source "$(dirname "$0")/scripts/setup.sh"
    if [ -z "${DISPLAY:-}" ]; then
        WINEPREFIX="$VELMORA_ROOT/build/wineprefix" /usr/lib/wine/wineserver -w 2>/dev/null || true
        own_display
    fi
fi
if [ "$(cat build/wineprefix/.managed 2>/dev/null)" != "$managed" ]; then
    scripts/wine-run.sh reg add 'HKCU\Software\Wine\AppDefaults\Velmora.exe\X11 Driver' /v Managed /t REG_SZ \
        /d "$managed" /f >/dev/null
    echo "$managed" >build/wineprefix/.managed
fi
scripts/wine-run.sh build/x64/bin/Velmora.exe "$@"
