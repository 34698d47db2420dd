#!/usr/bin/env bash
# Builds the page that converts in the browser: installs what it needs
# (Debian's emscripten and the rest), builds the picture libraries for
# WebAssembly from Debian's source packages at the native versions (kept
# in build-web/deps/ between runs), the core's two modules, and writes the
# site to build-web/site/ (and the one-file page build-web/site/tavrel.html).
#
# Usage: scripts/build-web.sh [JOBS]; TAVREL_WEB_DEPS_DIR as for web/deps.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${1:-$(nproc)}

# dpkg-dev unpacks the source packages, meson builds dav1d; chromium and npm are for the
# tests. A node and npm already there (they may come from elsewhere than
# Debian) are used as they are.
extra=(emscripten dpkg-dev meson chromium)
command -v node >/dev/null || extra+=(nodejs)
command -v npm >/dev/null || extra+=(npm)
bash scripts/install-deps.sh "${extra[@]}"

# `apt-get source` needs a deb-src line; one mirroring the existing
# sources is added once, when there is none.
if ! grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
      $sudo tee /etc/apt/sources.list.d/tavrel-deb-src.sources >/dev/null
  else
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list | $sudo tee /etc/apt/sources.list.d/tavrel-deb-src.list >/dev/null
  fi
  $sudo apt-get update -q >/dev/null
fi

bash web/deps.sh "$jobs"
deps=$(realpath -m "${TAVREL_WEB_DEPS_DIR:-build-web/deps}")

export NODE_PATH=/usr/share/nodejs
emcmake cmake -S web -B build-web/core -G Ninja -DTAVREL_WEB_DEPS="$deps/prefix" \
  "-DCMAKE_CROSSCOMPILING_EMULATOR=$(command -v node);--no-experimental-fetch" >/dev/null
cmake --build build-web/core -j "$jobs"

node web/make-site.js build-web/core build-web/site
