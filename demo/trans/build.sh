#!/usr/bin/env bash
# The mask transition's pictures: "mask.wag" of "gd.arc" (mask numbers 1 to 4), drawn here
# and staged for gd.arc, which other parts fill too.
set -euo pipefail
work="$VELMORA_ROOT/build/demo-trans"
mkdir -p "$work" "$ARCSTAGE/gd"
python3 ./make_masks.py "$work"
args=()
for i in 0 1 2 3; do args+=(--png "$(winpath "$work/mask$i.png")"); done
"$WINE_RUN" "$TOOLS/arctool.exe" wag "$(winpath "$ARCSTAGE/gd/mask.wag")" "${args[@]}"
