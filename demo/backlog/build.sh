#!/usr/bin/env bash
# The back log's picture "Log.wag" of "wnd.arc": drawn as a PNG, made into a picture
# container with arctool and staged for wnd.arc, which several parts fill.
set -euo pipefail
work="$DATA/../demo-backlog"
mkdir -p "$work" "$ARCSTAGE/wnd"
python3 ./make_log.py "$work/Log.png"
"$WINE_RUN" "$TOOLS/arctool.exe" wag "$(winpath "$ARCSTAGE/wnd/Log.wag")" --png "$(winpath "$work/Log.png")" --keep-alpha
