#!/usr/bin/env bash
# Renders the icon and the logo from their drawings. The PNGs are kept in the
# repository, so only whoever changes a drawing runs this (needs rsvg-convert,
# Debian package librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" tavrel-desktop.svg -o "icon128-$size.png"
done
rsvg-convert -w 70 -h 59 logo130.svg -o logo130.png
