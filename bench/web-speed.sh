#!/usr/bin/env bash
# The page's conversion time against the native program's: a 12-megapixel
# baseline JPEG and HEIC (the synthetic photo of bench/compare.sh),
# converted by the page's worker in headless Chromium and by
# `tavrel convert -j 1`, each the median of several runs, and the ratio.
# The target is at most 3 x.
#
# Needs the site (scripts/build-web.sh) and the web tests' playwright-core
# (npm ci in web/). Usage: bench/web-speed.sh [--runs N]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=5
[ "${1:-}" = --runs ] && runs=$2

bash scripts/install-deps.sh libjpeg-turbo-progs
cmake -S . -B build -G Ninja -DTAVREL_BENCH=ON >/dev/null
cmake --build build --target tavrel tavrel-make-photo >/dev/null
inputs=build/bench-inputs
mkdir -p "$inputs"
small=$inputs/photo-12mp
[ -s "$small.ppm" ] || build/bench/tavrel-make-photo 1 4000 3000 > "$small.ppm"
[ -s "$small-baseline.jpg" ] || cjpeg -quality 90 "$small.ppm" > "$small-baseline.jpg"
[ -s "$small.jpg" ] || cjpeg -quality 95 "$small.ppm" > "$small.jpg"
[ -s "$small.heic" ] || { heif-enc -q 90 -o "$small.heic.part" "$small.jpg" >/dev/null && mv "$small.heic.part" "$small.heic"; }

node bench/web_speed.js "$runs" "$small-baseline.jpg" "$small.heic"
