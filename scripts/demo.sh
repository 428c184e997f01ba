#!/usr/bin/env bash
# Builds the demo game's data from its sources under demo/ into build/data, rebuilding only
# what changed. Each folder demo/<part>/ that holds a build.sh builds its own share of the
# data; it runs from its folder with these variables set:
#   VELMORA_ROOT  the project's root
#   DATA          the data folder (build/data), where archives and loose folders go
#   TOOLS         the folder of the built 64-bit tools (build/x64/bin)
#   WINE_RUN      the command that runs a built tool under Wine ("$WINE_RUN" "$TOOLS/arctool.exe" ...)
#   winpath       a shell function turning a Linux path into the Wine path of the same file
#   ARCSTAGE      the part's own staging folder: a file put at $ARCSTAGE/<archive>/<name> becomes
#                 the content <name> of <archive>.arc, which is packed after every part ran from
#                 what all parts staged (several parts can so add to one archive, e.g. wnd/)
# A part runs again only when a file of its folder, a helper of demo/common, a tool its build.sh
# or the shell helpers of demo/common name ($TOOLS/x.exe) or this script changed since its last
# build; the parts that must run, run side by side.
# An archive is packed again only when what was staged for it changed. The record of what
# was built lives in the data folder ($DATA/.demo), so a removed data folder is built anew.
# Before any of that, a listing of names, sizes and times of every file the data depends on
# or consists of (demo/, the tools, this script, the staging folders, the data folder) is
# compared with the one recorded after the last complete build: when nothing changed, that
# listing is all the work. When it differs, the content digests above decide what runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export PYTHONDONTWRITEBYTECODE=1 VELMORA_ROOT=$root DATA="$root/build/data" TOOLS="$root/build/x64/bin" WINE_RUN="$root/scripts/wine-run.sh"
winpath() { printf 'Z:%s' "$(printf '%s' "$1" | sed 's|/|\\|g')"; }
export -f winpath
stages="$root/build/demo-arc"
stamps="$DATA/.demo"
mkdir -p "$DATA" "$stages" "$stamps"

# listing WHAT...: names, sizes and modification times of the files under the folders given
# (the record of the quick check left out), as one digest.
listing() {
    { find "$@" -type f ! -name '*.pyc' ! -path "$stamps/listing" -printf '%p %s %T@\n' 2>/dev/null || true; } |
        LC_ALL=C sort |
        sha256sum | cut -d' ' -f1
}
sources=$(listing "$root/demo" "$TOOLS"/*.exe "$0")
if [ "$(cat "$stamps/listing" 2>/dev/null)" = "$sources $(listing "$stages" "$DATA")" ]; then
    exit 0
fi
rm -f "$stamps/listing"

# The digests of the built tools, taken once.
declare -A tool_digest
for tool in "$TOOLS"/*.exe; do tool_digest[$(basename "$tool")]=$(sha256sum <"$tool" | cut -d' ' -f1); done
script_digest=$(sha256sum <"$0" | cut -d' ' -f1)
lib_digest=$( (cd "$root/demo/common" && find . -type f ! -name '*.pyc' -print0 | sort -z | xargs -0 sha256sum) |
              sha256sum | cut -d' ' -f1)

# part_key DIR: what a part's output depends on.
part_key() {
    local dir=$1 tool
    {
        (cd "$dir" && find . -type f ! -name '*.pyc' -print0 | sort -z | xargs -0 sha256sum)
        for tool in $(grep -ho 'TOOLS/[A-Za-z0-9_]*\.exe' "$dir/build.sh" "$root"/demo/common/*.sh | sort -u); do
            echo "$tool ${tool_digest[${tool#TOOLS/}]:-missing}"
        done
        echo "$script_digest $lib_digest"
    } | sha256sum | cut -d' ' -f1
}

# A part that fails names the command it stopped at and that command's code: a tool that
# fails without a word (Wine's own messages are silenced) leaves nothing else to go by.
part_trap='trap '\''echo "demo: $BASH_COMMAND ended with code $?" >&2'\'' ERR'
pids=() names=()
for script in "$root"/demo/*/build.sh; do
    [ -f "$script" ] || continue
    dir=$(dirname "$script")
    part=$(basename "$dir")
    key=$(part_key "$dir")
    if [ -d "$stages/$part" ] && [ "$(cat "$stamps/$part" 2>/dev/null)" = "$key" ]; then continue; fi
    echo "demo: $part"
    rm -f "$stamps/$part"
    rm -rf "${stages:?}/$part"
    mkdir -p "$stages/$part"
    (cd "$dir" && ARCSTAGE="$stages/$part" bash -c "$part_trap; . ./build.sh" >"$stages/$part.log" 2>&1 && echo "$key" >"$stamps/$part") &
    pids+=($!) names+=("$part")
done
failed=0
for i in "${!pids[@]}"; do
    if ! wait "${pids[$i]}"; then
        echo "demo: ${names[$i]} failed:" >&2
        cat "$stages/${names[$i]}.log" >&2
        failed=1
    fi
done
[ $failed = 0 ] || exit 1

# Archives: every <archive> folder staged by any part, merged in the parts' order.
archives=$(cd "$stages" && find . -mindepth 2 -maxdepth 2 -type d -printf '%f\n' | sort -u)
for archive in $archives; do
    key=$( (cd "$stages" && find ./*/"$archive" -type f -print0 | sort -z | xargs -0 sha256sum) |
           sha256sum | cut -d' ' -f1)
    if [ -f "$DATA/$archive.arc" ] && [ "$(cat "$stamps/arc-$archive" 2>/dev/null)" = "$key" ]; then continue; fi
    echo "demo: packing $archive.arc"
    rm -f "$stamps/arc-$archive"
    merged="$root/build/demo-arc-merged/$archive"
    rm -rf "$merged"
    mkdir -p "$merged"
    for stage in "$stages"/*/"$archive"/; do cp -r "$stage." "$merged/"; done
    "$WINE_RUN" "$TOOLS/arctool.exe" pack "$(winpath "$merged")" "$(winpath "$DATA/$archive.arc")"
    echo "$key" >"$stamps/arc-$archive"
done
# Everything is built: the listing of this state is what the next run compares with.
echo "$sources $(listing "$stages" "$DATA")" >"$stamps/listing"
