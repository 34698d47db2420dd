#!/usr/bin/env bash
# The main job: converts the bundled sample picture into a drawing document.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/build.sh
mkdir -p build/sample
build/tavrel convert -q -o build/sample/sample.pdb --preview build/sample/sample-preview.png res/sample.png
echo "Drawing document: $(pwd)/build/sample/sample.pdb"
echo "Its preview:      $(pwd)/build/sample/sample-preview.png"
