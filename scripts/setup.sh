#!/usr/bin/env bash
# Shared set-up of ./run.sh and ./test.sh: installs what is missing, cross-builds
# the libraries and both architectures, and prepares the Wine prefixes and the data.
# Source it from the project's root; it leaves VELMORA_ROOT set.
#
# What a clean clone can reuse lives outside the tree, in $VELMORA_CACHE (default
# ~/.cache/velmora): the libraries' sources and their builds by version, and compiler
# output through ccache (in ccache's own folder).
set -euo pipefail
VELMORA_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export VELMORA_ROOT
cd "$VELMORA_ROOT"
export VELMORA_CACHE=${VELMORA_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/velmora}
setup_start=$(date +%s)
stage_start=$setup_start
# stage_done TEXT: one line with the time the stage took.
stage_done() {
    local now
    now=$(date +%s)
    echo "setup: $1 ($((now - stage_start)) s)"
    stage_start=$now
}

packages=(g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine wine64 xvfb x11-utils libz-mingw-w64-dev
          googletest cmake ninja-build ccache dpkg-dev xz-utils fonts-ipafont-gothic fonts-ipafont-mincho
          fonts-wine python3)
# Wine's DirectShow decodes movies through GStreamer; its command-line tools make the demo's DirectShow movie.
packages+=(gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-tools)
# The demo's sounds are drawn by sox and spoken by espeak-ng (libsox-fmt-all lets sox write Ogg Vorbis).
packages+=(sox libsox-fmt-all espeak-ng)
# The tests hold up a program's exit with strace's fault injection (tests/runner).
packages+=(strace)
missing=()
installed=$(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null | grep ' install ok installed' || true)
for p in "${packages[@]}"; do
    grep -q "^$p " <<<"$installed" || missing+=("$p")
done
need_src=0
ls "$VELMORA_CACHE"/deps/src/*.orig.tar.* >/dev/null 2>&1 || need_src=1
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
    stage_done "packages installed"
fi

# The libraries, built once per version into the cache; deps.sh prints each prefix.
deps_x64=$(scripts/deps.sh x64)
deps_x86=$(scripts/deps.sh x86)
stage_done "libraries ready"

jobs=${VELMORA_JOBS:-$(nproc)}  # VELMORA_JOBS limits the build's parallel jobs
# Compiler output is shared between clones through ccache; paths below the root are
# hashed relative to it, so another clone's objects are found again.
launcher="/usr/bin/env;CCACHE_BASEDIR=$VELMORA_ROOT;CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime;CCACHE_NOHASHDIR=1;ccache"
configure() {  # configure ARCH EXTRA-ARGS...: (re)configures only when the arguments changed
    local arch=$1; shift
    local args=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$VELMORA_ROOT/cmake/mingw-$arch.cmake"
                -DCMAKE_C_COMPILER_LAUNCHER="$launcher" -DCMAKE_CXX_COMPILER_LAUNCHER="$launcher" "$@")
    local stamp="build/$arch/.configured"
    if [ ! -f "build/$arch/CMakeCache.txt" ] || [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "${args[*]}" ]; then
        # A build folder of another generator cannot be reconfigured: start it afresh.
        grep -qs '^CMAKE_GENERATOR:INTERNAL=Ninja$' "build/$arch/CMakeCache.txt" || rm -rf "build/$arch"
        mkdir -p build
        cmake -S . -B "build/$arch" "${args[@]}" >"build/configure-$arch.log" 2>&1 ||
            { cat "build/configure-$arch.log" >&2; exit 1; }
        printf '%s' "${args[*]}" >"$stamp"
    fi
}
configure x64 -DVELMORA_DEPS="$deps_x64" -DCMAKE_CROSSCOMPILING_EMULATOR="$VELMORA_ROOT/scripts/wine-test.sh"
configure x86 -DVELMORA_DEPS="$deps_x86" -DVELMORA_TESTS=OFF
build() {  # build ARCH [PRIORITY]: progress on one updating line on a terminal, a line per tenth elsewhere
    local arch=$1 log="build/build-$1.log" priority=${2:-0}
    if ! nice -n "$priority" cmake --build "build/$arch" -j"$jobs" 2>&1 | tee "$log" | scripts/progress.sh "building $arch"; then
        echo "setup: $arch build failed (all its output is in $log)" >&2
        return 1
    fi
    echo "setup: $arch built ($(($(date +%s) - stage_start)) s)"
}
# Both architectures build side by side, so that neither waits on the other's last links; the
# shipped 32-bit build, the smaller, goes first where both want the processor, and the 64-bit
# one (tests and benchmarks) takes what it leaves: it ends about when it would anyway.
build x86 >"build/progress-x86.log" &
x86_build=$!
build x64 10 || { wait "$x86_build" || true; exit 1; }
if ! wait "$x86_build"; then
    cat build/progress-x86.log >&2
    exit 1
fi
grep -v '^setup: building' build/progress-x86.log || true
stage_done "both built"

scripts/wine-prefix.sh
stage_done "Wine prefixes ready"

scripts/demo.sh
stage_done "demo data ready"
echo "setup: done in $(($(date +%s) - setup_start)) s"
