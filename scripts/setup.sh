#!/usr/bin/env bash
# Shared set-up of ./run.sh and ./test.sh: installs what is missing, cross-builds
# the libraries and both architectures, and prepares the Wine prefix.
# Source it from the project's root; it leaves VELMORA_ROOT set.
set -euo pipefail
VELMORA_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export VELMORA_ROOT
cd "$VELMORA_ROOT"

packages=(g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine wine64 xvfb x11-utils libz-mingw-w64-dev
          googletest cmake make dpkg-dev xz-utils fonts-ipafont-gothic fonts-ipafont-mincho fonts-wine python3)
# Wine's DirectShow decodes movies through GStreamer; its command-line tools make the demo's DirectShow movie.
packages+=(gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-tools)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
need_src=0
ls build/deps/src/*.orig.tar.* >/dev/null 2>&1 || need_src=1
if [ ${#missing[@]} -gt 0 ] || [ $need_src = 1 ]; then
    [ "$(id -u)" = 0 ] || { echo "setup: run as root to install: ${missing[*]}" >&2; exit 1; }
    # Debian's source packages of the libraries need a deb-src entry beside the binary one.
    if [ ! -f /etc/apt/sources.list.d/velmora-src.sources ] && [ -f /etc/apt/sources.list.d/debian.sources ]; then
        sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
            >/etc/apt/sources.list.d/velmora-src.sources
    fi
    if [ ! -f /etc/apt/sources.list.d/debian.sources ] && ! grep -qs '^deb-src' /etc/apt/sources.list; then
        grep -s '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' >/etc/apt/sources.list.d/velmora-src.list || true
    fi
    echo "setup: apt-get update"
    apt-get update -qq >/dev/null
    if [ ${#missing[@]} -gt 0 ]; then
        echo "setup: installing ${missing[*]}"
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
    fi
fi

scripts/deps.sh x64 x86

jobs=${VELMORA_JOBS:-$(nproc)}  # VELMORA_JOBS limits the build's parallel jobs
configure() {  # configure ARCH EXTRA-ARGS...
    local arch=$1; shift
    if [ ! -f "build/$arch/CMakeCache.txt" ]; then
        cmake -S . -B "build/$arch" -G "Unix Makefiles" -DCMAKE_TOOLCHAIN_FILE="cmake/mingw-$arch.cmake" \
              -DVELMORA_DEPS="$VELMORA_ROOT/build/deps/$arch" "$@" >/dev/null
    fi
}
configure x64 -DCMAKE_CROSSCOMPILING_EMULATOR="$VELMORA_ROOT/scripts/wine-run.sh"
configure x86 -DVELMORA_TESTS=OFF
build() {  # build ARCH; the progress lines are left out, and a failed build stops the set-up
    echo "setup: building $1"
    cmake --build "build/$1" -j"$jobs" 2>&1 | { grep -vE '^\[ *[0-9]+%\]' || true; } ||
        { echo "setup: $1 build failed" >&2; exit 1; }
}
build x64
build x86

scripts/wine-prefix.sh

scripts/demo.sh
