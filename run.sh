#!/usr/bin/env bash
# Installs what is missing, builds everything, prepares the data and starts the game.
set -euo pipefail
source "$(dirname "$0")/scripts/setup.sh"
source scripts/display.sh
# On a display of its own there is no window manager: the game's window is then not handed
# to one (Wine would wait two seconds for it when the window closes).
managed=Y
if [ -z "${DISPLAY:-}" ]; then
    start_display
    managed=N
fi
if [ "$(cat build/wineprefix/.managed 2>/dev/null)" != "$managed" ]; then
    scripts/wine-run.sh reg add 'HKCU\Software\Wine\AppDefaults\Velmora.exe\X11 Driver' /v Managed /t REG_SZ \
        /d "$managed" /f >/dev/null
    echo "$managed" >build/wineprefix/.managed
fi
scripts/wine-run.sh build/x64/bin/Velmora.exe "$@"
