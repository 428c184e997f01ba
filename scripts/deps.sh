#!/usr/bin/env bash
# Cross-builds libpng, libjpeg-turbo, libogg and libvorbis from Debian's source packages
# for one architecture and prints the prefix they are installed in. The sources and the
# built prefixes live in the cache ($VELMORA_CACHE/deps), one prefix per set of source
# versions, compiler and build recipe, so that every clone on the machine shares them.
set -euo pipefail
arch=$1
root=$(cd "$(dirname "$0")/.." && pwd)
cache=${VELMORA_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/velmora}/deps
src="$cache/src"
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

for p in libpng1.6 libjpeg-turbo libogg libvorbis; do fetch "$p"; done
toolchain="$root/cmake/mingw-$arch.cmake"
triplet=$(sed -n 's/^set(TOOLCHAIN_PREFIX \(.*\))$/\1/p' "$toolchain")
key=$( { (cd "$src" && ls *.orig.tar.*); "$triplet-gcc-posix" --version | head -n1; cat "$root/scripts/deps.sh" "$toolchain"; } |
       sha256sum | cut -c1-16)
prefix="$cache/$arch-$key"
if [ -f "$prefix/.done" ]; then echo "$prefix"; exit 0; fi

echo "deps: building for $arch" >&2
work=$(mktemp -d "$cache/work-$arch.XXXXXX")
trap 'rm -rf "$work"' EXIT
staging="$work/prefix"
unpack() {  # unpack PACKAGE -> prints the source folder
    local tarball dir
    tarball=$(ls "$src/${1}_"*.orig.tar.* | head -n1)
    dir="$work/src/$1"
    mkdir -p "$dir" && tar -xf "$tarball" -C "$dir" --strip-components=1
    echo "$dir"
}
common=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
        -DCMAKE_INSTALL_PREFIX="$staging" -DCMAKE_PREFIX_PATH="$staging" -DBUILD_SHARED_LIBS=OFF
        -DCMAKE_POSITION_INDEPENDENT_CODE=OFF -Wno-dev)
build() {  # build NAME SOURCE-DIR CMAKE-ARGS...
    local name=$1 dir=$2; shift 2
    local out="$work/build-$name"
    cmake -S "$dir" -B "$out" "${common[@]}" "$@" >"$out.log" 2>&1 || { cat "$out.log" >&2; exit 1; }
    cmake --build "$out" -j"$(nproc)" --target install >>"$out.log" 2>&1 || { tail -40 "$out.log" >&2; exit 1; }
}
zlib="/usr/$triplet"
build libpng "$(unpack libpng1.6)" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DZLIB_INCLUDE_DIR="$zlib/include" -DZLIB_LIBRARY="$zlib/lib/libz.a"
build libjpeg "$(unpack libjpeg-turbo)" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF \
    -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF
build libogg "$(unpack libogg)" -DINSTALL_DOCS=OFF
build libvorbis "$(unpack libvorbis)" -DOGG_INCLUDE_DIR="$staging/include" -DOGG_LIBRARY="$staging/lib/libogg.a"
touch "$staging/.done"
# Another clone may have finished the same prefix meanwhile: the first one stays.
mv -T "$staging" "$prefix" 2>/dev/null || true
[ -f "$prefix/.done" ] || { echo "deps: could not install $prefix" >&2; exit 1; }
echo "$prefix"
