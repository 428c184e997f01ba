#!/usr/bin/env bash
# The staff roll's "StaffRole.wag" of gd.arc: pictures 0 to 26 the scenes behind the credits
# (small, 640 x 360, so that the 30 preloaded pictures stay small), 27 the headings, 28 and 29
# the names, one per 400 x 40 cell (the layout the program's roll records cut them by).
set -euo pipefail
source ../common/parts.sh
work="$VELMORA_ROOT/build/demo-staffroll"
mkdir -p "$ARCSTAGE/gd"
paint_words "$work/words"
python3 ./make_roll.py "$work" "$work/words"
args=()
for i in $(seq 0 29); do
    args+=(--png "$(winpath "$work/roll_$i.png")")
    [ "$i" -lt 27 ] || args+=(--keep-alpha)
done
"$WINE_RUN" "$TOOLS/arctool.exe" wag "$(winpath "$ARCSTAGE/gd/StaffRole.wag")" "${args[@]}"
