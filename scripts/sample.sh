#!/usr/bin/env bash
# The main job: converts the bundled sample picture into a drawing document.
# Builds only the command-line tool, the one program it runs, and installs
# only what that build needs.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --cli
echo "Building tavrel..."
# A first build leaves out the window and the tests, whose packages are not
# installed for it; a build folder configured before is kept as it is.
options=()
[ -f build/CMakeCache.txt ] || options=(-DTAVREL_GUI=OFF -DTAVREL_TESTS=OFF)
# The compiler's lines matter only when the build fails.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! bash scripts/build.sh --target tavrel ${options[@]+"${options[@]}"} >"$log" 2>&1; then
  cat "$log" >&2
  echo "sample.sh: the build failed (its output is above)" >&2
  exit 1
fi
mkdir -p build/sample
build/tavrel convert -q -o build/sample/sample.pdb --preview build/sample/sample-preview.png res/sample.png
echo
build/tavrel inspect build/sample/sample.pdb
echo
echo "Drawing document: $(pwd)/build/sample/sample.pdb"
echo "Its preview:      $(pwd)/build/sample/sample-preview.png"
