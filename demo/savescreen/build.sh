#!/usr/bin/env bash
# The save screen's picture "SaveDataWindow.wag" of "wnd.arc": the words are drawn with the
# installed Gothic face by tools/textpaint, the sheet by make_savescreen.py, made into a
# picture container with arctool and staged for wnd.arc, which several parts fill.
set -euo pipefail
work="$DATA/../demo-savescreen"
mkdir -p "$work/words" "$ARCSTAGE/wnd"
# name, pixel height, text: one grey map per word.
while IFS='|' read -r name height text; do
    [ -n "$name" ] || continue
    printf '%s\n' "$text" >"$work/words/$name.txt"
    "$WINE_RUN" "$TOOLS/textpaint.exe" "$(winpath "$work/words/$name.txt")" "$(winpath "$work/words/$name.pgm")" "$height"
done <./words.txt
python3 ./make_savescreen.py "$work/SaveDataWindow.png" "$work/words"
"$WINE_RUN" "$TOOLS/arctool.exe" wag "$(winpath "$ARCSTAGE/wnd/SaveDataWindow.wag")" \
    --png "$(winpath "$work/SaveDataWindow.png")" --keep-alpha
