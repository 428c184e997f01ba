#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test under Wine.
set -euo pipefail
source "$(dirname "$0")/scripts/setup.sh"
source scripts/display.sh
start_display
ctest --test-dir build/x64 --output-on-failure -j"$(nproc)"
