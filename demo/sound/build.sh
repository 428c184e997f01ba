#!/usr/bin/env bash
# The demo's sound sources: music, the eight system sounds, sound effects and voice lines,
# drawn by sox and spoken by espeak-ng (make_sounds.py), with manifest.tsv telling which pack
# and entry each one becomes. They are left flat in this part's staging folder (no archive is
# staged), where the audio packer takes them.
set -euo pipefail
python3 ./make_sounds.py "$ARCSTAGE"
