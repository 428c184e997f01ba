#!/usr/bin/env bash
# Installs what is missing, builds everything, prepares the data and starts the game.
set -euo pipefail
source "$(dirname "$0")/scripts/setup.sh"
source scripts/display.sh
[ -n "${DISPLAY:-}" ] || start_display
scripts/wine-run.sh build/x64/bin/Velmora.exe "$@"
