#!/usr/bin/env bash
# The title and the logo: "TitleParts.wag" (the title's background and its menu entries) and
# "logo.png", both of "gd.arc". The words are drawn with the installed Gothic face by
# tools/textpaint, the pictures by make_title.py; they are staged for gd.arc, which other
# parts fill too.
set -euo pipefail
source ../common/parts.sh
work="$VELMORA_ROOT/build/demo-title"
mkdir -p "$ARCSTAGE/gd"
paint_words "$work/words"
python3 ./make_title.py "$work/TitleParts.png" "$ARCSTAGE/gd/logo.png" "$work/words"
wag_of "$ARCSTAGE/gd/TitleParts.wag" "$work" TitleParts
