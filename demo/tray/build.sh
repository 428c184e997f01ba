#!/usr/bin/env bash
# The system tray's picture "SystemTray.wag" (its buttons and the auto-save notice) and the
# choice window's picture "Dest.wag": drawn as PNGs, made into picture containers with arctool
# and staged for wnd.arc, which several parts fill.
set -euo pipefail
work="$DATA/../demo-tray"
mkdir -p "$work" "$ARCSTAGE/wnd"
python3 ./make_pictures.py "$work"
for name in SystemTray Dest; do
    "$WINE_RUN" "$TOOLS/arctool.exe" wag "$(winpath "$ARCSTAGE/wnd/$name.wag")" --png "$(winpath "$work/$name.png")" --keep-alpha
done
