#!/usr/bin/env bash
# The save screen's picture "SaveDataWindow.wag" of "wnd.arc": the words are drawn with the
# installed Gothic face by tools/textpaint, the sheet by make_savescreen.py, made into a
# picture container with arctool and staged for wnd.arc, which several parts fill.
set -euo pipefail
source ../common/parts.sh
work="$DATA/../demo-savescreen"
mkdir -p "$ARCSTAGE/wnd"
paint_words "$work/words"
python3 ./make_savescreen.py "$work/SaveDataWindow.png" "$work/words"
wag_of "$ARCSTAGE/wnd/SaveDataWindow.wag" "$work" SaveDataWindow
