#!/usr/bin/env bash
# The pictures of the recollection room and the music room, in gd.arc: "ApxRm.wag" (0 the
# cell frame, focus glow and scene thumbnails), "ApxSong.wag" (0 the music room's background,
# plates, highlights, icon and credit frame), "ApxSongTitle.wag" and "ApxSongCredit.wag" (one
# content per song picture number, 0 to 18). Words by tools/textpaint, pictures by
# make_rooms.py.
set -euo pipefail
work="$VELMORA_ROOT/build/demo-rooms"
mkdir -p "$work/words" "$ARCSTAGE/gd"
while IFS='|' read -r name height text; do
    [ -n "$name" ] || continue
    printf '%s\n' "$text" >"$work/words/$name.txt"
    "$WINE_RUN" "$TOOLS/textpaint.exe" "$(winpath "$work/words/$name.txt")" "$(winpath "$work/words/$name.pgm")" "$height"
done <./words.txt
python3 ./make_rooms.py "$work" "$work/words"
wag() {
    local out=$1
    shift
    local args=()
    for picture in "$@"; do args+=(--png "$(winpath "$work/$picture.png")" --keep-alpha); done
    "$WINE_RUN" "$TOOLS/arctool.exe" wag "$(winpath "$ARCSTAGE/gd/$out")" "${args[@]}"
}
wag ApxRm.wag rm_parts
wag ApxSong.wag song_parts
wag ApxSongTitle.wag $(for n in $(seq 0 18); do echo "song_title_$n"; done)
wag ApxSongCredit.wag $(for n in $(seq 0 18); do echo "song_credit_$n"; done)
