#!/usr/bin/env bash
# The dialogs' picture "dialog.wag" of "wnd.arc", drawn as PNG, made into a picture container
# with arctool and staged for wnd.arc (the choice window's "Dest.wag" is drawn by demo/tray/).
# The check box's label is drawn by tools/textpaint.
set -euo pipefail
work="$DATA/../demo-dialog"
mkdir -p "$work" "$ARCSTAGE/wnd"
# The check box's label, drawn with the installed Gothic face.
printf '次回から表示しない\n' >"$work/label.txt"
"$WINE_RUN" "$TOOLS/textpaint.exe" "$(winpath "$work/label.txt")" "$(winpath "$work/label.pgm")" 13
python3 ./make_pictures.py "$work/dialog.png" "$work/label.pgm"
"$WINE_RUN" "$TOOLS/arctool.exe" wag "$(winpath "$ARCSTAGE/wnd/dialog.wag")" --png "$(winpath "$work/dialog.png")" --keep-alpha
