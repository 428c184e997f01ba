#!/usr/bin/env bash
# The system screens' pictures: "ControlGuide.png" of "gd.arc" (the control guide's key caps
# and row labels) and "GameControllerNotice.wag" of "wnd.arc" (the controller notice), both
# staged for their archives, which other parts fill too.
set -euo pipefail
work="$VELMORA_ROOT/build/demo-system"
mkdir -p "$work" "$ARCSTAGE/gd" "$ARCSTAGE/wnd"
python3 ./make_controlguide.py "$ARCSTAGE/gd/ControlGuide.png"
python3 ./make_notice.py "$work/GameControllerNotice.png"
"$WINE_RUN" "$TOOLS/arctool.exe" wag "$(winpath "$ARCSTAGE/wnd/GameControllerNotice.wag")" \
    --png "$(winpath "$work/GameControllerNotice.png")" --keep-alpha
