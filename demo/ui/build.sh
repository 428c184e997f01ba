#!/usr/bin/env bash
# The popup menus' picture, "MenuBase.png" of "wnd.arc". It is placed as a loose content
# (folder wnd/ beside the archives), which the content access prefers to the archive, so that
# this share does not depend on who packs wnd.arc.
set -euo pipefail
mkdir -p "$DATA/wnd"
python3 ./make_menubase.py "$DATA/wnd/MenuBase.png"
