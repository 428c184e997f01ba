#!/usr/bin/env bash
# The pictures of the recollection room and the music room, in gd.arc: "ApxRm.wag" (0 the
# cell frame, focus glow and scene thumbnails), "ApxSong.wag" (0 the music room's background,
# plates, highlights, icon and credit frame), "ApxSongTitle.wag" and "ApxSongCredit.wag" (one
# content per song picture number, 0 to 18). Words by tools/textpaint, pictures by
# make_rooms.py.
set -euo pipefail
source ../common/parts.sh
work="$VELMORA_ROOT/build/demo-rooms"
mkdir -p "$ARCSTAGE/gd"
paint_words "$work/words"
python3 ./make_rooms.py "$work" "$work/words"
wag_of "$ARCSTAGE/gd/ApxRm.wag" "$work" rm_parts
wag_of "$ARCSTAGE/gd/ApxSong.wag" "$work" song_parts
wag_of "$ARCSTAGE/gd/ApxSongTitle.wag" "$work" $(for n in $(seq 0 18); do echo "song_title_$n"; done)
wag_of "$ARCSTAGE/gd/ApxSongCredit.wag" "$work" $(for n in $(seq 0 18); do echo "song_credit_$n"; done)
