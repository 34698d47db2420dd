#!/usr/bin/env bash
# Renders the icon and the logo from their drawings. The PNGs are kept in the
# repository, so only whoever changes a drawing runs this (needs rsvg-convert,
# Debian package librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" tavrel-desktop.svg -o "icon128-$size.png"
done
# The logo at 1, 2 and 3 device pixels per pixel, for dense screens.
rsvg-convert -w 70 -h 59 logo130.svg -o logo130.png
rsvg-convert -w 140 -h 118 logo130.svg -o logo130@2x.png
rsvg-convert -w 210 -h 177 logo130.svg -o logo130@3x.png
