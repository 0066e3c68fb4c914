#!/usr/bin/env bash
# Cross-builds for Windows the libraries Debian ships no MinGW package for,
# from Debian's own source packages: PCRE2 (8-bit, static), utf8proc (its one
# C file), zlib and libzip (static) and GoogleTest (from /usr/src/googletest,
# for the unit tests).
# Usage: build-windows-deps.sh BUILD_DIR. Everything goes under
# BUILD_DIR/deps; a library already installed in its prefix is not built again.
set -euo pipefail

build_dir=$(realpath -m "${1:?usage: $0 BUILD_DIR}")
root=$(cd "$(dirname "$0")/.." && pwd)
deps="$build_dir/deps"
prefix="$deps/prefix"
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
cc=x86_64-w64-mingw32-gcc-posix
ar=x86_64-w64-mingw32-ar
mkdir -p "$deps/src" "$prefix/lib/pkgconfig" "$prefix/include"

# Unpacks Debian's source package $1 under deps/src once; prints its folder.
debian_source() {
  local name=$1 dir
  dir=$(find "$deps/src" -maxdepth 1 -mindepth 1 -type d -name "$name-*" | head -n1)
  if [[ -z $dir ]]; then
    (cd "$deps/src" && apt-get source --download-only "$name" >&2 &&
       dpkg-source -x --skip-patches "$(ls "$name"_*.dsc | head -n1)" >&2) >&2
    dir=$(find "$deps/src" -maxdepth 1 -mindepth 1 -type d -name "$name-*" | head -n1)
    # Debian's own patches, as the Debian package is built.
    if [[ -f $dir/debian/patches/series ]]; then
      (cd "$dir" && while read -r patch _; do
         [[ -z $patch || $patch == \#* ]] && continue
         patch -p1 -s < "debian/patches/$patch"
       done < debian/patches/series) >&2
    fi
  fi
  echo "$dir"
}

if [[ ! -f $prefix/lib/pkgconfig/libpcre2-8.pc ]]; then
  src=$(debian_source pcre2)
  echo "Cross-building PCRE2 from $src" >&2
  cmake -S "$src" -B "$deps/build-pcre2" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DDIRTALLY_DEPS_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_SHARED_LIBS=OFF -DPCRE2_BUILD_PCRE2_8=ON -DPCRE2_BUILD_PCRE2_16=OFF \
    -DPCRE2_BUILD_PCRE2_32=OFF -DPCRE2_SUPPORT_JIT=ON -DPCRE2_SUPPORT_UNICODE=ON \
    -DPCRE2_BUILD_PCRE2GREP=OFF -DPCRE2_BUILD_TESTS=OFF -DPCRE2_STATIC_PIC=OFF >&2
  cmake --build "$deps/build-pcre2" -j2 >&2
  cmake --install "$deps/build-pcre2" >&2
fi

if [[ ! -f $prefix/lib/pkgconfig/libutf8proc.pc ]]; then
  src=$(debian_source utf8proc)
  echo "Cross-building utf8proc from $src" >&2
  mkdir -p "$deps/build-utf8proc"
  "$cc" -O2 -DUTF8PROC_STATIC -I"$src" -c "$src/utf8proc.c" -o "$deps/build-utf8proc/utf8proc.o"
  "$ar" rcs "$prefix/lib/libutf8proc.a" "$deps/build-utf8proc/utf8proc.o"
  cp "$src/utf8proc.h" "$prefix/include/"
  version=$(sed -n 's/.*UTF8PROC_VERSION_MAJOR *\([0-9]*\).*/\1/p' "$src/utf8proc.h").$(
    sed -n 's/.*UTF8PROC_VERSION_MINOR *\([0-9]*\).*/\1/p' "$src/utf8proc.h")
  cat > "$prefix/lib/pkgconfig/libutf8proc.pc" <<PC
prefix=$prefix
Name: libutf8proc
Description: UTF-8 processing library (static, cross-built)
Version: $version
Libs: -L\${prefix}/lib -lutf8proc
Cflags: -I\${prefix}/include -DUTF8PROC_STATIC
PC
fi

if [[ ! -f $prefix/lib/libgtest.a ]]; then
  echo "Cross-building GoogleTest from /usr/src/googletest" >&2
  cmake -S /usr/src/googletest -B "$deps/build-gtest" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DDIRTALLY_DEPS_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_SHARED_LIBS=OFF -Dgtest_disable_pthreads=OFF >&2
  cmake --build "$deps/build-gtest" -j2 >&2
  cmake --install "$deps/build-gtest" >&2
fi

# zlib for libzip's deflate, static only.
if [[ ! -f $prefix/lib/pkgconfig/zlib.pc ]]; then
  src=$(debian_source zlib)
  echo "Cross-building zlib from $src" >&2
  cmake -S "$src" -B "$deps/build-zlib" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DDIRTALLY_DEPS_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" >&2
  cmake --build "$deps/build-zlib" -j2 --target zlibstatic >&2
  # zlib's install rule wants the shared library too: the static one is copied by hand.
  cp "$deps/build-zlib/libzlibstatic.a" "$prefix/lib/libz.a"
  cp "$deps/build-zlib/zconf.h" "$src/zlib.h" "$prefix/include/"
  version=$(sed -n 's/^#define ZLIB_VERSION "\([^"]*\)".*/\1/p' "$src/zlib.h")
  cat > "$prefix/lib/pkgconfig/zlib.pc" <<PC
prefix=$prefix
Name: zlib
Description: zlib compression library (static, cross-built)
Version: $version
Libs: -L\${prefix}/lib -lz
Cflags: -I\${prefix}/include
PC
fi

# libzip, read and write through zlib only: no tools, tests or other
# compression and encryption backends.
if [[ ! -f $prefix/lib/pkgconfig/libzip.pc ]]; then
  src=$(debian_source libzip)
  echo "Cross-building libzip from $src" >&2
  cmake -S "$src" -B "$deps/build-libzip" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DDIRTALLY_DEPS_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF \
    -DBUILD_DOC=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF \
    -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF \
    -DENABLE_WINDOWS_CRYPTO=OFF -DZLIB_LIBRARY="$prefix/lib/libz.a" \
    -DZLIB_INCLUDE_DIR="$prefix/include" >&2
  cmake --build "$deps/build-libzip" -j2 >&2
  cmake --install "$deps/build-libzip" >&2
fi
