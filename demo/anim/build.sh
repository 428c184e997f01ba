#!/usr/bin/env bash
# The picture-animation frames of "ef.arc": "ef_spark001.jpg" .. "ef_spark012.jpg", a spark
# circling over a dark sky, drawn as PNG and turned into JPEG with the project's jpegconv.
# They are staged for ef.arc, which scripts/demo.sh packs after every part ran.
set -euo pipefail
work="$VELMORA_ROOT/build/demo-anim"
rm -rf "$work"
mkdir -p "$work" "$ARCSTAGE/ef"
python3 ./make_frames.py "$work" ef_spark 1 12
for png in "$work"/*.png; do
    name=$(basename "$png" .png)
    "$WINE_RUN" "$TOOLS/jpegconv.exe" "$(winpath "$png")" "$(winpath "$ARCSTAGE/ef/$name.jpg")" 90
done
