#!/usr/bin/env bash
# The extras' pictures of gd.arc: "ApxCommon.wag" (0 the parts atlas of the common buttons,
# page bar, digits and room title plates, 1 the 1024 x 1024 background), "ApxCg.wag" (0 the
# gallery's parts: thumbnail frame and glow, category buttons) and "ApxCgThumb.wag" (the
# thumbnails of each category's page, five to a row). The words are drawn with the installed
# Gothic face by tools/textpaint, the pictures by make_extras.py.
set -euo pipefail
work="$VELMORA_ROOT/build/demo-extras"
mkdir -p "$work/words" "$ARCSTAGE/gd"
while IFS='|' read -r name height text; do
    [ -n "$name" ] || continue
    printf '%s\n' "$text" >"$work/words/$name.txt"
    "$WINE_RUN" "$TOOLS/textpaint.exe" "$(winpath "$work/words/$name.txt")" "$(winpath "$work/words/$name.pgm")" "$height"
done <./words.txt
python3 ./make_extras.py "$work" "$work/words"
wag() {
    local out=$1
    shift
    local args=()
    for picture in "$@"; do args+=(--png "$(winpath "$work/$picture.png")" --keep-alpha); done
    "$WINE_RUN" "$TOOLS/arctool.exe" wag "$(winpath "$ARCSTAGE/gd/$out")" "${args[@]}"
}
wag ApxCommon.wag common_parts common_bg
wag ApxCg.wag cg_parts
wag ApxCgThumb.wag cg_thumb_0 cg_thumb_1 cg_thumb_2
