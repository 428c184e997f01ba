#!/usr/bin/env bash
# The window skin of the demo: the definition "skin" compiled into $DATA/skin.bin, and its
# pictures in the container "Skin.wag" staged into wnd.arc (packed by scripts/demo.sh).
set -euo pipefail
work="$VELMORA_ROOT/build/demo-skin"
mkdir -p "$work" "$ARCSTAGE/wnd"
python3 ./make_skin.py "$work"
"$WINE_RUN" "$TOOLS/arctool.exe" wag "$(winpath "$work/Skin.wag")" \
    --png "$(winpath "$work/msgframe.png")" --keep-alpha \
    --png "$(winpath "$work/nameframe.png")" --keep-alpha \
    --png "$(winpath "$work/waiticon.png")" --keep-alpha
cp "$work/Skin.wag" "$ARCSTAGE/wnd/Skin.wag"
iconv -f UTF-8 -t CP932 skin.dtax >"$work/skin.dtax"
"$WINE_RUN" "$TOOLS/skintool.exe" "$(winpath "$work/skin.dtax")" "$(winpath "$DATA/skin.bin")"
rm -f "$DATA/skin.dtax"  # the text form would be preferred over the compiled one
