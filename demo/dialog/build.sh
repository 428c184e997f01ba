#!/usr/bin/env bash
# The dialogs' pictures "dialog.wag" and "Dest.wag" of "wnd.arc": drawn as PNG, made into
# picture containers with arctool and staged for wnd.arc, which several parts fill.
set -euo pipefail
work="$DATA/../demo-dialog"
mkdir -p "$work" "$ARCSTAGE/wnd"
python3 ./make_pictures.py "$work/dialog.png" "$work/Dest.png"
for name in dialog Dest; do
    "$WINE_RUN" "$TOOLS/arctool.exe" wag "$(winpath "$ARCSTAGE/wnd/$name.wag")" --png "$(winpath "$work/$name.png")" --keep-alpha
done
