#!/usr/bin/env bash
# The demo's sounds: music, the eight system sounds, sound effects and voice lines, drawn by
# sox and spoken by espeak-ng (make_sounds.py), with manifest.tsv telling which pack and entry
# each one becomes; the waves stay flat in this part's staging folder (no archive is staged).
# Our audiotool ($TOOLS/audiotool.exe) then encodes and packs them (pack_sounds.py):
# "bgm0000.bin", "se0000.bin" and "silent.bin" in the data folder, "v0000" in the voice folder.
set -euo pipefail
python3 ./make_sounds.py "$ARCSTAGE"
python3 ./pack_sounds.py "$ARCSTAGE" "$DATA"
