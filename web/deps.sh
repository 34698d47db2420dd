#!/usr/bin/env bash
# Builds the picture libraries for WebAssembly from Debian's own source
# packages, at the very versions the native program links (read from dpkg),
# into build-web/deps/prefix: static libraries and their headers.
#
# The prefix is kept between runs and rebuilt only when a version, this
# script or the compiler changes (the key in prefix/.built). Downloads stay
# in build-web/deps/src, so a rebuild needs no network for unchanged ones.
#
# Usage: web/deps.sh [JOBS]; TAVREL_WEB_DEPS_DIR, when set, is the folder
# in place of build-web/deps (CI keeps it outside its fresh checkout).
set -euo pipefail
script=$(realpath "$0")
cd "$(dirname "$0")/.."

jobs=${1:-$(nproc)}
deps=$(realpath -m "${TAVREL_WEB_DEPS_DIR:-build-web/deps}")
prefix=$deps/prefix
sources=$deps/src

# Source package <- the binary package whose installed version it pins.
# Order matters: each library is built after those it links.
libraries=(
  zlib:zlib1g
  libpng1.6:libpng16-16
  libjpeg-turbo:libjpeg62-turbo
  giflib:libgif7
  libwebp:libwebp7
  lcms2:liblcms2-2
  tiff:libtiff6
  libde265:libde265-0
  aom:libaom3
  dav1d:libdav1d6
  libheif:libheif1
  highway:libhwy1
  brotli:libbrotli1
  jpeg-xl:libjxl0.7
)

version_of() { dpkg-query -W -f='${source:Version}' "$1"; }

key() {
  for entry in "${libraries[@]}"; do echo "${entry%%:*} $(version_of "${entry#*:}")"; done
  emcc --version | head -n 1
  sha256sum "$script" | cut -d' ' -f1
}

wanted=$(key)
if [ -f "$prefix/.built" ] && [ "$(cat "$prefix/.built")" = "$wanted" ]; then
  echo "web deps: up to date in $prefix"
  exit 0
fi

# A run that stopped part way goes on where it stopped, under the same key.
if [ ! -f "$prefix/.key" ] || [ "$(cat "$prefix/.key")" != "$wanted" ]; then
  rm -rf "$prefix" "$deps/build"
  mkdir -p "$prefix"
  echo "$wanted" >"$prefix/.key"
fi
mkdir -p "$sources" "$deps/build"

# emcc's optimiser runs JavaScript tools that live in Debian's node modules.
export NODE_PATH=/usr/share/nodejs
# Libraries are looked for in the prefix alone, never on the host.
export EM_PKG_CONFIG_PATH=$prefix/lib/pkgconfig
export CFLAGS="-O2" CXXFLAGS="-O2"
# The libraries' try-runs go through node: emcmake's default emulator
# passes a flag that this node refuses, and the glue's fetch() of the
# .wasm fails under node unless node's own fetch is off.
emulator="$(command -v node);--no-experimental-fetch"
cmake_common=(
  -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix"
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_ROOT_PATH="$prefix"
  -DCMAKE_CROSSCOMPILING_EMULATOR="$emulator" -DBUILD_SHARED_LIBS=OFF
  -DCMAKE_POSITION_INDEPENDENT_CODE=OFF
)

# The Debian version of `package`'s source to build: the pinned `version`
# itself, or, once the archive has dropped it for a newer security
# revision, the newest one of the same upstream version (said on stderr).
source_version() {
  local package=$1 version=$2 upstream candidate
  upstream=${version%-*}
  local offered
  offered=$(apt-cache showsrc "$package" 2>/dev/null | sed -n 's/^Version: //p')
  if grep -qxF -- "$version" <<<"$offered"; then echo "$version"; return; fi
  candidate=$(grep -F -- "$upstream-" <<<"$offered" | sort -V | tail -n 1 || true)
  if [ -z "$candidate" ]; then
    echo "web deps: no source of $package $upstream to be had (is there a deb-src line?)" >&2
    exit 1
  fi
  echo "web deps: $package $version is no longer in the archive; building $candidate" >&2
  echo "$candidate"
}

# The unpacked source tree of `package` at `version`, patched as Debian ships it.
unpacked() {
  local package=$1 version=$2
  local tree=$sources/$package-${version#*:}
  if [ ! -d "$tree" ]; then
    (cd "$sources" && apt-get source -q --download-only "$package=$version" >/dev/null 2>&1) ||
      { echo "web deps: apt-get source $package=$version failed" >&2; exit 1; }
    # apt may hand out a newer revision than asked for: unpack what came.
    local dsc
    dsc=$(cd "$sources" && ls "${package}_${version#*:}"*.dsc | sort -V | tail -n 1)
    [ "$dsc" = "${package}_${version#*:}.dsc" ] || echo "web deps: apt gave $dsc for $package $version" >&2
    (cd "$sources" && dpkg-source -q -x "$dsc" "$tree" >/dev/null 2>&1)
  fi
  echo "$tree"
}

cmake_build() {
  local source=$1 build=$deps/build/$2
  shift 2
  rm -rf "$build"
  emcmake cmake -S "$source" -B "$build" "${cmake_common[@]}" "$@" >"$build.log" 2>&1 ||
    { tail -n 30 "$build.log" >&2; exit 1; }
  cmake --build "$build" -j "$jobs" >>"$build.log" 2>&1 || { tail -n 30 "$build.log" >&2; exit 1; }
  cmake --install "$build" >>"$build.log" 2>&1
}

# A library whose build system does not take to the cross compiler: its C
# files compiled into lib<name>.a, its headers copied.
plain_build() {
  local name=$1 include=$2 headers=$3
  shift 3
  local objects=$deps/build/$name
  mkdir -p "$objects" "$prefix/lib" "$prefix/include"
  local object list=()
  for file in "$@"; do
    object=$objects/$(basename "${file%.c}").o
    emcc $CFLAGS -I"$include" -c "$file" -o "$object" &
    list+=("$object")
  done
  wait
  emar rcs "$prefix/lib/lib$name.a" "${list[@]}"
  [ -z "$headers" ] || cp $headers "$prefix/include/"
}

build_zlib() {
  (cd "$1" && CHOST= CC=emcc AR=emar RANLIB=emranlib ./configure --static --prefix="$prefix" >/dev/null &&
    make -j "$jobs" libz.a >/dev/null && make install >/dev/null)
}
build_libpng1.6() { cmake_build "$1" libpng -DPNG_SHARED=OFF -DPNG_TESTS=OFF -DPNG_HARDWARE_OPTIMIZATIONS=OFF; }
build_libjpeg-turbo() {
  cmake_build "$1" libjpeg-turbo -DENABLE_SHARED=OFF -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF -DWITH_ARITH_DEC=ON
}
build_giflib() {
  plain_build gif "$1" "$1/gif_lib.h" "$1"/{dgif_lib,egif_lib,gifalloc,gif_err,gif_font,gif_hash,openbsd-reallocarray,quantize}.c
}
build_libwebp() {
  cmake_build "$1" libwebp -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF -DWEBP_BUILD_DWEBP=OFF \
    -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF -DWEBP_BUILD_VWEBP=OFF -DWEBP_BUILD_WEBPINFO=OFF \
    -DWEBP_BUILD_WEBPMUX=OFF -DWEBP_BUILD_EXTRAS=OFF -DWEBP_ENABLE_SIMD=OFF
}
build_lcms2() {
  plain_build lcms2 "$1/include" "$1/include/lcms2.h $1/include/lcms2_plugin.h" "$1"/src/*.c
}
build_tiff() {
  cmake_build "$1" tiff -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF -Dcxx=OFF \
    -Dzlib=ON -Djpeg=ON -Dwebp=ON -Dlibdeflate=OFF -Dlzma=OFF -Dzstd=OFF -Djbig=OFF -Dlerc=OFF \
    -Dpixarlog=ON -Dold-jpeg=ON -Djpeg12=OFF
}
build_libde265() {
  cmake_build "$1" libde265 -DENABLE_SDL=OFF -DENABLE_DECODER=OFF -DENABLE_ENCODER=OFF -DDISABLE_SSE=ON
}
build_aom() {
  cmake_build "$1" aom -DAOM_TARGET_CPU=generic -DCONFIG_AV1_ENCODER=0 -DCONFIG_MULTITHREAD=0 \
    -DCONFIG_RUNTIME_CPU_DETECT=0 -DENABLE_TESTS=0 -DENABLE_EXAMPLES=0 -DENABLE_TOOLS=0 -DENABLE_DOCS=0 \
    -DCONFIG_WEBM_IO=0 -DCONFIG_LIBYUV=0
}
# dav1d builds with meson, which knows emcc from a cross file. Its threads
# would make the module need a cross-origin isolated page; without them
# emcc's stubs refuse to start a thread, and dav1d decodes on the caller's.
build_dav1d() {
  local cross=$deps/build/emscripten.cross
  cat >"$cross" <<CROSS
[binaries]
c = 'emcc'
cpp = 'em++'
ar = 'emar'
[host_machine]
system = 'emscripten'
cpu_family = 'wasm32'
cpu = 'wasm32'
endian = 'little'
CROSS
  sed -i "s/^    thread_dependency = dependency('threads')$/    thread_dependency = declare_dependency()/" "$1/meson.build"
  rm -rf "$deps/build/dav1d"
  meson setup "$deps/build/dav1d" "$1" --cross-file "$cross" --prefix "$prefix" --libdir lib --buildtype release \
    --default-library static -Denable_asm=false -Denable_tools=false -Denable_tests=false -Denable_examples=false \
    >"$deps/build/dav1d.log" 2>&1 || { tail -n 30 "$deps/build/dav1d.log" >&2; exit 1; }
  ninja -C "$deps/build/dav1d" -j "$jobs" install >>"$deps/build/dav1d.log" 2>&1 || { tail -n 30 "$deps/build/dav1d.log" >&2; exit 1; }
}

# libheif adds its own JavaScript binding under emcc; the guard of its
# header, set beforehand, leaves it out. Under emcc it also turns off
# HEVC's deblocking and SAO filters for speed, which gives other pixels
# than the native library: those two lines go.
build_libheif() {
  sed -i '/DE265_DECODER_PARAM_DISABLE_\(DEBLOCKING\|SAO\)/d' "$1/libheif/plugins/heif_decoder_libde265.cc"
  CXXFLAGS="$CXXFLAGS -DLIBHEIF_BOX_EMSCRIPTEN_H" cmake_build "$1" libheif -DWITH_LIBDE265=ON -DWITH_AOM_DECODER=ON -DWITH_AOM_ENCODER=OFF -DWITH_DAV1D=OFF \
    -DWITH_X265=OFF -DWITH_RAV1E=OFF -DWITH_SvtEnc=OFF -DWITH_JPEG_DECODER=OFF -DWITH_JPEG_ENCODER=OFF \
    -DWITH_EXAMPLES=OFF -DWITH_GDK_PIXBUF=OFF -DENABLE_PLUGIN_LOADING=OFF -DBUILD_TESTING=OFF \
    -DWITH_DEFLATE_HEADER_COMPRESSION=ON -DENABLE_MULTITHREADING_SUPPORT=OFF
}
build_highway() {
  cmake_build "$1" highway -DHWY_ENABLE_TESTS=OFF -DHWY_ENABLE_EXAMPLES=OFF -DHWY_ENABLE_CONTRIB=OFF -DBUILD_TESTING=OFF
}
# Brotli's own build makes only a JavaScript demo under emcc.
build_brotli() {
  local part
  for part in common dec enc; do plain_build "brotli$part" "$1/c/include" "" "$1/c/$part"/*.c; done
  mkdir -p "$prefix/include/brotli"
  cp "$1"/c/include/brotli/*.h "$prefix/include/brotli/"
}
# Its own emscripten mode would bundle libpng and build with threads; the
# pre-set answer to its check keeps it a plain static build.
build_jpeg-xl() {
  cmake_build "$1" libjxl -DBUILD_TESTING=OFF -DJPEGXL_ENABLE_TOOLS=OFF -DJPEGXL_ENABLE_DEVTOOLS=OFF \
    -DJPEGXL_ENABLE_BENCHMARK=OFF -DJPEGXL_ENABLE_EXAMPLES=OFF -DJPEGXL_ENABLE_MANPAGES=OFF \
    -DJPEGXL_ENABLE_JNI=OFF -DJPEGXL_ENABLE_SJPEG=OFF -DJPEGXL_ENABLE_OPENEXR=OFF -DJPEGXL_ENABLE_VIEWERS=OFF \
    -DJPEGXL_ENABLE_PLUGINS=OFF -DJPEGXL_ENABLE_DOXYGEN=OFF -DJPEGXL_ENABLE_SKCMS=OFF \
    -DJPEGXL_FORCE_SYSTEM_BROTLI=ON -DJPEGXL_FORCE_SYSTEM_HWY=ON -DJPEGXL_FORCE_SYSTEM_LCMS2=ON \
    -DJPEGXL_ENABLE_TCMALLOC=OFF -DJPEGXL_BUNDLE_LIBPNG=OFF -DJPEGXL_ENABLE_TRANSCODE_JPEG=ON \
    -DJPEGXL_EMSCRIPTEN=OFF
}

for entry in "${libraries[@]}"; do
  package=${entry%%:*}
  [ -f "$prefix/.done-$package" ] && continue
  version=$(source_version "$package" "$(version_of "${entry#*:}")")
  echo "web deps: $package $version"
  tree=$(unpacked "$package" "$version")
  "build_$package" "$tree"
  touch "$prefix/.done-$package"
done
echo "$wanted" >"$prefix/.built"
