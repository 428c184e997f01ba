#!/usr/bin/env bash
# Cross-builds libpng, libjpeg-turbo, libogg and libvorbis from Debian's source
# packages into build/deps/<arch>. Each prefix is rebuilt only when the source
# versions change (a stamp file records them).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
src="$root/build/deps/src"
mkdir -p "$src"

fetch() {  # fetch PACKAGE: leaves the .orig tarball in $src
    local pkg=$1 codename
    if ls "$src/${pkg}_"*.orig.tar.* >/dev/null 2>&1; then return; fi
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
    ( cd "$src" && { apt-get source --download-only "$pkg/$codename" >/dev/null 2>&1 ||
                     apt-get source --download-only "$pkg" >/dev/null 2>&1 || true; } )
    ls "$src/${pkg}_"*.orig.tar.* >/dev/null 2>&1 || { echo "deps: no source for $pkg" >&2; exit 1; }
    rm -f "$src/${pkg}_"*.dsc "$src/${pkg}_"*.debian.tar.*
}

unpack() {  # unpack PACKAGE -> prints the source folder
    local tarball dir
    tarball=$(ls "$src/${1}_"*.orig.tar.* | head -n1)
    dir="$src/unpacked/$(basename "$tarball" | sed 's/\.orig\.tar\..*//')"
    if [ ! -d "$dir" ]; then
        mkdir -p "$dir.tmp" && tar -xf "$tarball" -C "$dir.tmp" --strip-components=1 && mv "$dir.tmp" "$dir"
    fi
    echo "$dir"
}

for p in libpng1.6 libjpeg-turbo libogg libvorbis; do fetch "$p"; done
versions=$(cd "$src" && ls *.orig.tar.* | sort | tr '\n' ' ')

for arch in "$@"; do
    prefix="$root/build/deps/$arch"
    stamp="$prefix/.versions"
    if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$versions" ]; then continue; fi
    echo "deps: building for $arch"
    rm -rf "$prefix" "$root/build/deps/work-$arch"
    toolchain="$root/cmake/mingw-$arch.cmake"
    common=(-G "Unix Makefiles" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
            -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" -DBUILD_SHARED_LIBS=OFF
            -DCMAKE_POSITION_INDEPENDENT_CODE=OFF -Wno-dev)
    build() {  # build NAME SOURCE-DIR CMAKE-ARGS...
        local name=$1 dir=$2; shift 2
        local work="$root/build/deps/work-$arch/$name"
        cmake -S "$dir" -B "$work" "${common[@]}" "$@" >"$work.log" 2>&1 ||
            { mkdir -p "$work"; cat "$work.log" >&2; exit 1; }
        cmake --build "$work" -j"$(nproc)" --target install >>"$work.log" 2>&1 || { tail -40 "$work.log" >&2; exit 1; }
    }
    mkdir -p "$root/build/deps/work-$arch"
    zlib="/usr/$( [ "$arch" = x64 ] && echo x86_64 || echo i686 )-w64-mingw32"
    build libpng "$(unpack libpng1.6)" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
        -DZLIB_INCLUDE_DIR="$zlib/include" -DZLIB_LIBRARY="$zlib/lib/libz.a"
    build libjpeg "$(unpack libjpeg-turbo)" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF \
        -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF
    build libogg "$(unpack libogg)" -DINSTALL_DOCS=OFF
    build libvorbis "$(unpack libvorbis)" -DOGG_INCLUDE_DIR="$prefix/include" -DOGG_LIBRARY="$prefix/lib/libogg.a"
    echo "$versions" >"$stamp"
done
