#!/usr/bin/env bash
# The demo story's own pictures, numbered picture files in the data folder beside the first
# ones (which demo/objects/ and demo/face/ make): "bg0001.wag" holds background pictures 513 to
# 516 (the sky, the library, the street at night, the street with its lanterns lit),
# "bu0001.wag" character picture 513 (the librarian, with his centre point) and "fa0001.wag"
# face picture 513. Drawn by make_story.py, packed with arctool.
set -euo pipefail
work="$VELMORA_ROOT/build/demo-story"
mkdir -p "$work"
python3 ./make_story.py "$work"
w() { winpath "$work/$1"; }
"$WINE_RUN" "$TOOLS/arctool.exe" wag "$(winpath "$DATA/bg0001.wag")" \
    --png "$(w bg_sky.png)" --name "sky" \
    --png "$(w bg_library.png)" --name "library" \
    --png "$(w bg_street.png)" --name "street" \
    --png "$(w bg_lantern.png)" --name "lantern"
"$WINE_RUN" "$TOOLS/arctool.exe" wag "$(winpath "$DATA/bu0001.wag")" \
    --png "$(w bu_minato.png)" --name "minato" --center 200 600
"$WINE_RUN" "$TOOLS/arctool.exe" wag "$(winpath "$DATA/fa0001.wag")" \
    --png "$(w face_minato.png)" --name "minato" --keep-alpha
