#!/usr/bin/env bash
# The displays the scripts start keep their state when their last client leaves. An X server
# that resets then also closes the connections it is still setting up, and a program that
# connected at that moment found no display. A property one client sets on the root window must
# still be there for each client after it.
set -euo pipefail
VELMORA_ROOT=$(cd "$(dirname "$0")/../.." && pwd)
export VELMORA_ROOT
source "$VELMORA_ROOT/scripts/display.sh"
start_display
xprop -root -f VELMORA_DISPLAY_CHECK 8s -set VELMORA_DISPLAY_CHECK kept
for round in 1 2 3; do
    value=$(xprop -root VELMORA_DISPLAY_CHECK 2>&1 || true)
    if [ "$value" != 'VELMORA_DISPLAY_CHECK(STRING) = "kept"' ]; then
        echo "display: the root window's property was gone for client $round after the first left: $value"
        exit 1
    fi
done
echo "display: the display kept its state while its clients came and went"
