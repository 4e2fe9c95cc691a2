#!/usr/bin/env bash
# Builds restor for 64-bit Windows on Debian 12 and writes dist/restor-<version>-win64.zip.
#
#   bash scripts/build-windows.sh [--tests]
#
# Installs the MinGW-w64 cross compilers and Wine when missing, cross-builds the libraries
# Debian does not ship for MinGW (libjpeg-turbo, QPDF, expat, HarfBuzz) from Debian's source
# packages into a cache folder that later runs reuse, then builds restor.exe (statically linked:
# the only DLLs in the package are HarfBuzz's, which restor opens when fonts are subset).
# With --tests it also builds the test executables for Windows (run under Wine by
# tests/windows/run.sh).
#
# NUVRA_WIN_CACHE (default: .cache/windows in the checkout) holds the sources, the build trees
# and the installed libraries; each library is rebuilt only when its Debian version or its
# recipe in this script changes.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
here="$root/scripts/windows"
cache="${NUVRA_WIN_CACHE:-$root/.cache/windows}"
prefix="$cache/prefix"
build="${NUVRA_WIN_BUILD:-$root/build-win64}"
with_tests=OFF
[[ "${1:-}" == --tests ]] && with_tests=ON
jobs="$(nproc)"
started=$SECONDS
say() { echo "build-windows: $*" >&2; }

# --- Packages: what the Linux build needs (fonts, fontTools, CMake), the cross compilers, Wine,
# Meson for HarfBuzz, and what `apt-get source` needs.
bash "$root/scripts/bootstrap.sh"
cross_packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools
                libz-mingw-w64-dev wine wine64 meson zip dpkg-dev nlohmann-json3-dev)
missing=()
for pkg in "${cross_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done
sudo_cmd=()
[[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
sources_entry=/etc/apt/sources.list.d/nuvra-debian-src.sources
need_update=0
if ! grep -rqs "deb-src" /etc/apt/sources.list /etc/apt/sources.list.d/; then
    say "adding a deb-src entry for Debian's source packages ($sources_entry)"
    "${sudo_cmd[@]}" tee "$sources_entry" >/dev/null <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
    need_update=1
fi
if ((${#missing[@]})) || ((need_update)); then
    export DEBIAN_FRONTEND=noninteractive
    "${sudo_cmd[@]}" apt-get update -qq
    if ((${#missing[@]})); then
        say "installing ${missing[*]}"
        "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
    fi
fi

mkdir -p "$cache/src" "$cache/build" "$prefix"
export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig:/usr/x86_64-w64-mingw32/lib/pkgconfig"
export PKG_CONFIG_SYSROOT_DIR=
export NUVRA_WIN_PREFIX="$prefix"
toolchain="$here/toolchain-mingw64.cmake"
cross_cmake=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
             -DCMAKE_INSTALL_PREFIX="$prefix" -DNUVRA_WIN_PREFIX="$prefix")
zlib_static=/usr/x86_64-w64-mingw32/lib/libz.a

# The recipe of one library is the text of its function below: a changed recipe rebuilds it.
recipe_hash() { declare -f "$1" | sha256sum | cut -c1-12; }

# Fetches Debian's source package $1 (patches applied) into the cache and prints its folder.
fetch_source() {
    local package="$1" version folder
    version="$(apt-cache showsrc "$package" | awk '/^Version:/ {print $2; exit}')"
    [[ -n "$version" ]] || { say "no source package $package (is apt-get update done?)"; exit 1; }
    folder="$cache/src/$package-$version"
    if [[ ! -f "$folder/.fetched" ]]; then
        rm -rf "$folder" && mkdir -p "$folder"
        (cd "$folder" && apt-get source -qq "$package=$version" >/dev/null 2>"$folder/.fetch.log") || {
            cat "$folder/.fetch.log" >&2; exit 1; }
        touch "$folder/.fetched"
    fi
    find "$folder" -mindepth 1 -maxdepth 1 -type d | head -1
}

# Runs build step $2 (a function) for library $1 unless its stamp says it is built already.
build_library() {
    local name="$1" step="$2" version stamp t0
    version="$(apt-cache showsrc "$name" | awk '/^Version:/ {print $2; exit}')"
    stamp="$prefix/.built-$name-$version-$(recipe_hash "$step")"
    [[ -f "$stamp" ]] && return 0
    t0=$SECONDS
    say "building $name $version for Windows"
    local log="$cache/build/$name.log"
    if ! "$step" "$(fetch_source "$name")" >"$log" 2>&1; then
        tail -40 "$log" >&2
        say "$name failed (whole log: $log)"
        exit 1
    fi
    rm -f "$prefix/.built-$name-"*
    touch "$stamp"
    say "$name built in $((SECONDS - t0)) s"
}

build_libjpeg() {
    local src="$1" dir="$cache/build/libjpeg-turbo"
    rm -rf "$dir"
    cmake -S "$src" -B "$dir" "${cross_cmake[@]}" -DWITH_SIMD=OFF -DENABLE_SHARED=OFF \
        -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF
    cmake --build "$dir" -j"$jobs"
    cmake --install "$dir"
}

build_expat() {
    local src="$1" dir="$cache/build/expat"
    rm -rf "$dir"
    cmake -S "$src/expat" -B "$dir" "${cross_cmake[@]}" -DEXPAT_SHARED_LIBS=OFF \
        -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_TESTS=OFF \
        -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_FUZZERS=OFF -DEXPAT_BUILD_PKGCONFIG=ON
    # Debian's security patches test `XML_DTD == 1`, as its autotools build defines it; the CMake
    # build defines it empty.
    sed -i 's/^#define XML_DTD$/#define XML_DTD 1/' "$dir/expat_config.h"
    cmake --build "$dir" -j"$jobs"
    cmake --install "$dir"
}

build_qpdf() {
    local src="$1" dir="$cache/build/qpdf"
    rm -rf "$dir"
    # Native crypto (no GnuTLS or OpenSSL to build); one public header needs <cstdint> that it
    # does not include itself with this compiler.
    cmake -S "$src" -B "$dir" "${cross_cmake[@]}" -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON \
        -DUSE_IMPLICIT_CRYPTO=OFF -DREQUIRE_CRYPTO_NATIVE=ON -DBUILD_DOC=OFF \
        -DINSTALL_EXAMPLES=OFF -DZLIB_LIBRARY="$zlib_static" \
        -DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include \
        -DJPEG_LIBRARY="$prefix/lib/libjpeg.a" -DJPEG_INCLUDE_DIR="$prefix/include" \
        -DCMAKE_CXX_FLAGS="-include cstdint"
    cmake --build "$dir" -j"$jobs" --target libqpdf
    cmake --install "$dir" --component dev
    cmake --install "$dir" --component Unspecified # the CMake package files
}

build_harfbuzz() {
    local src="$1" dir="$cache/build/harfbuzz"
    rm -rf "$dir"
    # Only the core and the subsetter, as DLLs: restor opens the subsetter when asked to subset.
    # Their runtime is linked in (HarfBuzz links with the C driver, hence c_link_args), so the two
    # DLLs need nothing beside them.
    meson setup "$dir" "$src" --cross-file "$here/meson-cross.txt" --prefix "$prefix" \
        --buildtype release --default-library shared -Dtests=disabled -Ddocs=disabled \
        -Dglib=disabled -Dgobject=disabled -Dcairo=disabled -Dchafa=disabled -Dicu=disabled \
        -Dgraphite2=disabled -Dfreetype=disabled -Dintrospection=disabled -Dbenchmark=disabled \
        -Dexperimental_api=false \
        -Dc_link_args="-static-libgcc" \
        -Dcpp_link_args="-static-libgcc -static-libstdc++ -Wl,-Bstatic -lwinpthread -Wl,-Bdynamic"
    ninja -C "$dir" -j"$jobs"
    ninja -C "$dir" install
}

# FreeType serves the tests only (their independent reader of font programs): static, inflating
# with MinGW's zlib, without the optional libraries.
build_freetype() {
    local src="$1" dir="$cache/build/freetype"
    rm -rf "$dir"
    cmake -S "$src" -B "$dir" "${cross_cmake[@]}" -DBUILD_SHARED_LIBS=OFF -DFT_REQUIRE_ZLIB=TRUE \
        -DZLIB_LIBRARY="$zlib_static" -DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include \
        -DFT_DISABLE_BZIP2=TRUE -DFT_DISABLE_PNG=TRUE -DFT_DISABLE_HARFBUZZ=TRUE \
        -DFT_DISABLE_BROTLI=TRUE
    cmake --build "$dir" -j"$jobs"
    cmake --install "$dir"
}

# Header-only: Debian's own headers, copied so that the cross build never sees /usr/include.
install_nlohmann() {
    mkdir -p "$prefix/include"
    rm -rf "$prefix/include/nlohmann"
    cp -r /usr/include/nlohmann "$prefix/include/nlohmann"
    mkdir -p "$prefix/share/cmake"
    rm -rf "$prefix/share/cmake/nlohmann_json"
    cp -r /usr/share/cmake/nlohmann_json "$prefix/share/cmake/nlohmann_json"
}

libs_started=$SECONDS
build_library libjpeg-turbo build_libjpeg
build_library expat build_expat
build_library qpdf build_qpdf
build_library harfbuzz build_harfbuzz
if [[ $with_tests == ON ]]; then build_library freetype build_freetype; fi
install_nlohmann
say "libraries ready in $((SECONDS - libs_started)) s"

# --- restor.exe (and, with --tests, the test executables).
t0=$SECONDS
if [[ $with_tests == ON && ! -f "$prefix/.googletest" ]]; then
    # GoogleTest is compiled with the project from the source Debian ships in libgtest-dev.
    dpkg-query -W -f='${Status}' libgtest-dev 2>/dev/null | grep -q "install ok installed" ||
        "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends libgtest-dev libgmock-dev >/dev/null
fi
bash "$root/scripts/build.sh" "$build" Release -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DNUVRA_WIN_PREFIX="$prefix" -DNUVRA_BUILD_UI=OFF -DNUVRA_BUILD_TESTS="$with_tests" \
    -DZLIB_LIBRARY="$zlib_static" -DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include
say "restor.exe built in $((SECONDS - t0)) s"

# --- The package.
version="$(sed -n 's/^project(nuvra_pdf_fix VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
stage="$build/package/restor-$version-win64"
rm -rf "$stage" && mkdir -p "$stage/licenses"
cp "$build/src/restor.exe" "$stage/"
x86_64-w64-mingw32-strip "$stage/restor.exe"
cp "$prefix/bin/libharfbuzz-0.dll" "$prefix/bin/libharfbuzz-subset-0.dll" "$stage/"
cp "$root/scripts/windows/LEGGIMI.txt" "$stage/README.txt"
for lib in qpdf libjpeg-turbo expat harfbuzz; do
    dir="$(find "$cache/src" -mindepth 2 -maxdepth 2 -type d -name "$lib-*" | head -1)"
    cp "$dir/debian/copyright" "$stage/licenses/$lib.txt"
done
cp /usr/share/doc/zlib1g/copyright "$stage/licenses/zlib.txt" 2>/dev/null ||
    cp /usr/share/doc/libz-mingw-w64-dev/copyright "$stage/licenses/zlib.txt"
cp /usr/share/doc/nlohmann-json3-dev/copyright "$stage/licenses/nlohmann-json.txt"
cp /usr/share/doc/gcc-mingw-w64-base/copyright "$stage/licenses/mingw-w64-runtime.txt" 2>/dev/null ||
    cp /usr/share/doc/mingw-w64-common/copyright "$stage/licenses/mingw-w64-runtime.txt"
# The catalogue fonts built into restor.exe, each under its Debian package's licence text.
for pkg in $(sed -n 's/^ *"[^|]*|[^|]*|\(fonts-[a-z0-9-]*\)".*/\1/p' "$root/src/fixer/assets/CMakeLists.txt" | sort -u); do
    cp "/usr/share/doc/$pkg/copyright" "$stage/licenses/$pkg.txt"
done
mkdir -p "$root/dist"
zip_path="$root/dist/restor-$version-win64.zip"
rm -f "$zip_path"
# Fixed times and order: the same build gives the same zip.
find "$stage" -exec touch -h -d @"${SOURCE_DATE_EPOCH:-1700000000}" {} +
(cd "$(dirname "$stage")" && find "$(basename "$stage")" -print | LC_ALL=C sort |
    zip -q -X -@ "$zip_path")
say "package: $zip_path ($(du -k "$zip_path" | cut -f1) KB), total $((SECONDS - started)) s"
