#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test under Wine, in the
# tests' own Wine prefix and on a display of its own (a running game is left alone).
set -euo pipefail
source "$(dirname "$0")/scripts/setup.sh"
source scripts/display.sh
# Without the shared-memory extension: under many test programs at once, a shared-memory
# image put once failed on the server and the X library ended that program.
start_display -extension MIT-SHM
start_test_wineserver
tests_start=$(date +%s)
ctest --test-dir build/x64 --output-on-failure -j"$(nproc)"
echo "tests: done in $(($(date +%s) - tests_start)) s"
