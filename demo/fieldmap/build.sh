#!/usr/bin/env bash
# The field map's pictures in "fm.arc": "image.wag" (the atlas with the bottom bar; the faces are
# copied into it when the map opens), "face.wag" (event faces 0 to 2) and "fmbg.wag" (content 0
# the background, then the place chips "chip_gate", "chip_library" and "chip_garden", found by
# name). The map definition that names them is staged by the scenario's share.
set -euo pipefail
work="$VELMORA_ROOT/build/demo-fieldmap"
mkdir -p "$work" "$ARCSTAGE/fm"
python3 ./make_map.py "$work"
w() { winpath "$work/$1"; }
"$WINE_RUN" "$TOOLS/arctool.exe" wag "$(winpath "$ARCSTAGE/fm/image.wag")" --png "$(w atlas.png)" --name "atlas" --keep-alpha
"$WINE_RUN" "$TOOLS/arctool.exe" wag "$(winpath "$ARCSTAGE/fm/face.wag")" \
    --png "$(w face_0.png)" --name "face0" --keep-alpha \
    --png "$(w face_1.png)" --name "face1" --keep-alpha \
    --png "$(w face_2.png)" --name "face2" --keep-alpha
"$WINE_RUN" "$TOOLS/arctool.exe" wag "$(winpath "$ARCSTAGE/fm/fmbg.wag")" \
    --png "$(w bg.png)" --name "bg" \
    --png "$(w chip_gate.png)" --name "chip_gate" --keep-alpha \
    --png "$(w chip_library.png)" --name "chip_library" --keep-alpha \
    --png "$(w chip_garden.png)" --name "chip_garden" --keep-alpha
