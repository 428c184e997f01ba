#!/usr/bin/env bash
# The face window's share of the demo data: face pictures 1 and 2 in "fa0000.wag", a numbered
# picture file in the data folder. The pictures are drawn by make_faces.py and packed with
# arctool.
set -euo pipefail
work="$VELMORA_ROOT/build/demo-face"
mkdir -p "$work"
python3 ./make_faces.py "$work"
"$WINE_RUN" "$TOOLS/arctool.exe" wag "$(winpath "$DATA/fa0000.wag")" \
    --png "$(winpath "$work/face_0.png")" --name "aoi" --keep-alpha \
    --png "$(winpath "$work/face_1.png")" --name "akane" --keep-alpha
