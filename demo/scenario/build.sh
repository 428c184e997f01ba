#!/usr/bin/env bash
# Builds the script archive vek.arc: the variable definitions "Velmora.var" and every
# scenario <name>.vsa here as the compiled "<name>.bin".
set -euo pipefail
stage="$VELMORA_ROOT/build/demo-scenario"
rm -rf "$stage"
mkdir -p "$stage/vek"
"$WINE_RUN" "$TOOLS/vekvar.exe" "$(winpath "$PWD/variables.txt")" "$(winpath "$stage/vek/Velmora.var")"
for source in *.vsa; do
    "$WINE_RUN" "$TOOLS/vekasm.exe" "$(winpath "$PWD/$source")" "$(winpath "$stage/vek/${source%.vsa}.bin")" \
        --vars "$(winpath "$PWD/variables.txt")"
done
"$WINE_RUN" "$TOOLS/arctool.exe" pack "$(winpath "$stage/vek")" "$(winpath "$DATA/vek.arc")"
