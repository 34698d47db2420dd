#!/usr/bin/env bash
# Builds the Debian package: a Release tree in build-package/tree, packed by
# CPack into build-package/tavrel_<version>_<arch>.deb (its Depends: from
# dpkg-shlibdeps), then checked with lintian. Prints the package's path last.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh lintian file
out=$PWD/build-package
tree=$out/tree

# Debian's hardening flags (stack protector, fortify, relro and bindnow) over
# the Release options; no -g, as the package ships no debug symbols.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CXXFLAGS_MAINT_STRIP=-g
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
export CXXFLAGS LDFLAGS
# The changelog's date, and so the package, depends only on the commit.
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || date +%s)
export SOURCE_DATE_EPOCH

echo "Building the Release tree in $tree..."
cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVREL_TESTS=OFF >/dev/null
cmake --build "$tree" -j "$(nproc)"

echo "Packing..."
rm -f "$out"/tavrel_*.deb
(cd "$tree" && cpack -G DEB -B "$out")
rm -rf "$out"/_CPack_Packages
deb=$(ls "$out"/tavrel_*.deb)

echo "Checking with lintian..."
lintian --info "$deb" || { echo "lintian found errors in $deb" >&2; exit 1; }
echo "$deb"
