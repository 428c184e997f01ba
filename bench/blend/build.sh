#!/bin/bash
# Builds and runs the native blend benchmark against pixman. A host program,
# not part of the Windows build or of ./test.sh.
#   bench/blend/build.sh          build and run
#   bench/blend/build.sh --build  build only
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
out="$root/build/native-bench"

if ! pkg-config --exists pixman-1 2>/dev/null; then
    if ! dpkg -s libpixman-1-dev >/dev/null 2>&1; then
        apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq libpixman-1-dev pkg-config >/dev/null
    fi
fi

mkdir -p "$out"
g++ -std=c++17 -O2 -DNDEBUG -I"$root/src" $(pkg-config --cflags pixman-1) \
    "$here/blend_vs_pixman.cpp" "$root"/src/Lib/blend/*.cpp \
    $(pkg-config --libs pixman-1) -o "$out/blend_vs_pixman"

if [ "${1:-}" != "--build" ]; then
    "$out/blend_vs_pixman"
fi
