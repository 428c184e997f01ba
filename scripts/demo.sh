#!/usr/bin/env bash
# Builds the demo game's data from its sources under demo/ into build/data.
# Each folder demo/<part>/ that holds a build.sh builds its own share of the data; it runs
# from its folder with these variables set:
#   VELMORA_ROOT  the project's root
#   DATA          the data folder (build/data), where archives and loose folders go
#   TOOLS         the folder of the built 64-bit tools (build/x64/bin)
#   WINE_RUN      the command that runs a built tool under Wine ("$WINE_RUN" "$TOOLS/arctool.exe" ...)
#   winpath       a shell function turning a Linux path into the Wine path of the same file
#   ARCSTAGE      a folder shared by all parts: a file put at $ARCSTAGE/<archive>/<name> becomes
#                 the content <name> of <archive>.arc, which is packed once after every part ran
#                 (several parts can so add to one archive, e.g. wnd/ for wnd.arc)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export VELMORA_ROOT=$root DATA="$root/build/data" TOOLS="$root/build/x64/bin" WINE_RUN="$root/scripts/wine-run.sh"
export ARCSTAGE="$root/build/demo-arc"
winpath() { printf 'Z:%s' "$(printf '%s' "$1" | sed 's|/|\\|g')"; }
export -f winpath
mkdir -p "$DATA"
rm -rf "$ARCSTAGE"
mkdir -p "$ARCSTAGE"
for script in "$root"/demo/*/build.sh; do
    [ -f "$script" ] || continue
    echo "demo: $(basename "$(dirname "$script")")"
    (cd "$(dirname "$script")" && bash ./build.sh)
done
for stage in "$ARCSTAGE"/*/; do
    [ -d "$stage" ] || continue
    archive=$(basename "$stage")
    echo "demo: packing $archive.arc"
    "$WINE_RUN" "$TOOLS/arctool.exe" pack "$(winpath "${stage%/}")" "$(winpath "$DATA/$archive.arc")"
done
