#!/usr/bin/env bash
# The screen objects' share of the demo data: background pictures "bg0000.wag" (pictures
# 10000000 and 10000001 of the objects; the gallery's pictures 87 to 102, the variations of its
# first entry; the numbers between are blank) and character pictures "bu0000.wag" (20000000 and
# 20000001, with their centre points), numbered picture files in the data folder. The pictures
# are drawn by make_pictures.py and packed with arctool.
set -euo pipefail
work="$VELMORA_ROOT/build/demo-objects"
mkdir -p "$work"
python3 ./make_pictures.py "$work"
backgrounds=(--png "$(winpath "$work/bg_0.png")" --name "meadow" --png "$(winpath "$work/bg_1.png")" --name "dusk")
for _ in $(seq 2 86); do backgrounds+=(--png "$(winpath "$work/bg_blank.png")"); done
for n in $(seq 87 102); do backgrounds+=(--png "$(winpath "$work/cg_$n.png")" --name "cg$n"); done
"$WINE_RUN" "$TOOLS/arctool.exe" wag "$(winpath "$DATA/bg0000.wag")" "${backgrounds[@]}"
"$WINE_RUN" "$TOOLS/arctool.exe" wag "$(winpath "$DATA/bu0000.wag")" \
    --png "$(winpath "$work/bu_0.png")" --name "aoi" --center 200 600 \
    --png "$(winpath "$work/bu_1.png")" --name "akane" --center 200 600
