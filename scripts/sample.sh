#!/usr/bin/env bash
# The main job: converts the bundled sample picture into a drawing document.
# Builds only the command-line tool, the one program it runs.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
echo "Building tavrel..."
# The compiler's lines matter only when the build fails.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! bash scripts/build.sh --target tavrel >"$log" 2>&1; then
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
