#!/usr/bin/env bash
# The demo movie "mv\mv0001.dat" (10 frames of 256 x 144 at 10 per second, through the movie
# library) and its mask, picture 0 of "mvmask.wag" in "gd.arc" (staged: other parts add to gd.arc).
set -euo pipefail
work="$VELMORA_ROOT/build/demo-movie"
rm -rf "$work"
mkdir -p "$work" "$DATA/mv" "$ARCSTAGE/gd"
python3 ./make_movie.py "$work"
frames=()
for n in 00 01 02 03 04 05 06 07 08 09; do frames+=("$(winpath "$work/frame$n.png")"); done
"$WINE_RUN" "$TOOLS/movietool.exe" pack "$(winpath "$DATA/mv/mv0001.dat")" 10 1 "${frames[@]}"
"$WINE_RUN" "$TOOLS/arctool.exe" wag "$(winpath "$ARCSTAGE/gd/mvmask.wag")" --png "$(winpath "$work/mask.png")" \
    --keep-alpha

# "mv\mv0002.bin", played through DirectShow: one second of a test picture as motion JPEG in
# AVI, made with GStreamer's command-line tool.
if command -v gst-launch-1.0 >/dev/null; then
    gst-launch-1.0 -q videotestsrc num-buffers=10 pattern=smpte ! video/x-raw,width=160,height=120,framerate=10/1 \
        ! jpegenc ! avimux ! filesink location="$DATA/mv/mv0002.bin"
else
    echo "demo/movie: gst-launch-1.0 is missing; no DirectShow movie made" >&2
fi
