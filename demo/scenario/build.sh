#!/usr/bin/env bash
# Builds the script archive vek.arc: the variable definitions "Velmora.var" and every
# scenario <name>.vsa here as the compiled "<name>.bin"; and stages the story's field-map
# definitions (<name>.dtax, kept as UTF-8 here and turned into Shift-JIS) for fm.arc.
set -euo pipefail
stage="$VELMORA_ROOT/build/demo-scenario"
rm -rf "$stage"
mkdir -p "$stage/vek" "$ARCSTAGE/fm"
"$WINE_RUN" "$TOOLS/vekvar.exe" "$(winpath "$PWD/variables.txt")" "$(winpath "$stage/vek/Velmora.var")"
for source in *.vsa; do
    "$WINE_RUN" "$TOOLS/vekasm.exe" "$(winpath "$PWD/$source")" "$(winpath "$stage/vek/${source%.vsa}.bin")" \
        --vars "$(winpath "$PWD/variables.txt")"
done
"$WINE_RUN" "$TOOLS/arctool.exe" pack "$(winpath "$stage/vek")" "$(winpath "$DATA/vek.arc")"
for map in *.dtax; do
    iconv -f UTF-8 -t CP932 "$map" >"$ARCSTAGE/fm/$map"
done
