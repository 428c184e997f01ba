#!/usr/bin/env bash
# The extras' pictures of gd.arc: "ApxCommon.wag" (0 the parts atlas of the common buttons,
# page bar, digits and room title plates, 1 the 1024 x 1024 background), "ApxCg.wag" (0 the
# gallery's parts: thumbnail frame and glow, category buttons) and "ApxCgThumb.wag" (the
# thumbnails of each category's page, five to a row). The words are drawn with the installed
# Gothic face by tools/textpaint, the pictures by make_extras.py.
set -euo pipefail
source ../common/parts.sh
work="$VELMORA_ROOT/build/demo-extras"
mkdir -p "$ARCSTAGE/gd"
paint_words "$work/words"
python3 ./make_extras.py "$work" "$work/words"
wag_of "$ARCSTAGE/gd/ApxCommon.wag" "$work" common_parts common_bg
wag_of "$ARCSTAGE/gd/ApxCg.wag" "$work" cg_parts
wag_of "$ARCSTAGE/gd/ApxCgThumb.wag" "$work" cg_thumb_0 cg_thumb_1 cg_thumb_2
