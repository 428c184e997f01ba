#!/usr/bin/env bash
# The text share of the demo data: the game's own glyph font (font/VelmoraGaiji.ttf, built
# from glyphs.txt) and the external-character definition eudd.bin that names it with its
# digest. eudd.dtax is kept as UTF-8 here and turned into Shift-JIS for the tool.
set -euo pipefail
work="$VELMORA_ROOT/build/demo-text"
mkdir -p "$work" "$DATA/font"
"$WINE_RUN" "$TOOLS/fontgen.exe" "$(winpath "$PWD/glyphs.txt")" "$(winpath "$work/VelmoraGaiji.ttf")"
iconv -f UTF-8 -t CP932 eudd.dtax >"$work/eudd.dtax"
"$WINE_RUN" "$TOOLS/eudctool.exe" "$(winpath "$work/eudd.dtax")" "$(winpath "$DATA/eudd.bin")"
cp "$work/VelmoraGaiji.ttf" "$DATA/font/VelmoraGaiji.ttf"
rm -f "$DATA/eudd.dtax"  # the text form would be preferred over the binary one
