#!/usr/bin/env bash
# The dialogs' picture "dialog.wag" of "wnd.arc", drawn as PNG, made into a picture container
# with arctool and staged for wnd.arc (the choice window's "Dest.wag" is drawn by demo/tray/).
set -euo pipefail
work="$DATA/../demo-dialog"
mkdir -p "$work" "$ARCSTAGE/wnd"
python3 ./make_pictures.py "$work/dialog.png"
"$WINE_RUN" "$TOOLS/arctool.exe" wag "$(winpath "$ARCSTAGE/wnd/dialog.wag")" --png "$(winpath "$work/dialog.png")" --keep-alpha
