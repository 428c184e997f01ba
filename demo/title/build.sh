#!/usr/bin/env bash
# The title and the logo: "TitleParts.wag" (the title's background and its menu entries) and
# "logo.png", both of "gd.arc". The words are drawn with the installed Gothic face by
# tools/textpaint, the pictures by make_title.py; they are staged for gd.arc, which other
# parts fill too.
set -euo pipefail
work="$VELMORA_ROOT/build/demo-title"
mkdir -p "$work/words" "$ARCSTAGE/gd"
# name, pixel height, text: one grey map per word.
while IFS='|' read -r name height text; do
    [ -n "$name" ] || continue
    printf '%s\n' "$text" >"$work/words/$name.txt"
    "$WINE_RUN" "$TOOLS/textpaint.exe" "$(winpath "$work/words/$name.txt")" "$(winpath "$work/words/$name.pgm")" "$height"
done <./words.txt
python3 ./make_title.py "$work/TitleParts.png" "$ARCSTAGE/gd/logo.png" "$work/words"
"$WINE_RUN" "$TOOLS/arctool.exe" wag "$(winpath "$ARCSTAGE/gd/TitleParts.wag")" \
    --png "$(winpath "$work/TitleParts.png")" --keep-alpha
