#!/usr/bin/env bash
# Assembles the seed corpora of the fuzz targets under build-fuzz/seeds/:
# the shared test pictures (../shared/corpus/, when present), every picture
# and document the unit tests build (saved through TAVREL_SEED_DIR), and
# drawing documents converted from those pictures. Nothing here is committed.
# Needs the ordinary build in build/ (scripts/build.sh) and the fuzz build
# (fuzz/build.sh), whose tool sorts the pictures by the format table.
set -euo pipefail
cd "$(dirname "$0")/.."
source fuzz/options.sh
read_targets

seeds=build-fuzz/seeds
corpus=../shared/corpus
# Larger files mostly slow the fuzzer down; the decoders see their
# structure in the first few kilobytes.
max_bytes=$((256 * 1024))

rm -rf "$seeds"
for target in generated "${targets[@]}"; do mkdir -p "$seeds/$target"; done

# add_pictures WHERE... [TEST...]: copies each file that find finds there
# (and passes the tests) into the whole load's folder and, when a row of
# the format table claims its bytes, into the folder of that row's target.
add_pictures() {
  local key file name
  find "$@" -type f -size -$((max_bytes + 1))c -print0 | xargs -0 -r "$format_lists" key-of |
    while read -r key file; do
      name=$(sha1sum "$file" | cut -c1-16)
      [ "$key" = - ] || cp "$file" "$seeds/$key/$name"
      cp "$file" "$seeds/load/$name"
    done
}

if [ -d "$corpus" ]; then
  add_pictures "$corpus" \( -name '*.jpg' -o -name '*.gif' -o -name '*.bmp' -o -name '*.png' \)
else
  echo "seeds: $corpus not found; using the pictures the tests build only" >&2
fi

# The pictures and documents the tests build.
TAVREL_SEED_DIR="$PWD/$seeds/generated" build/tests/image_tests --gtest_brief=1 >/dev/null
TAVREL_SEED_DIR="$PWD/$seeds/generated" build/tests/pipeline_tests --gtest_brief=1 \
  --gtest_filter='DocumentReader*' >/dev/null
pictures=()
for file in "$seeds"/generated/*; do
  if [ "$(od -An -tx1 -j60 -N8 "$file" | tr -d ' \n')" = 53686f775a4b5052 ]; then  # "ShowZKPR"
    cp "$file" "$seeds/document/"
  else
    pictures+=("$file")
  fi
done
[ ${#pictures[@]} -eq 0 ] || add_pictures "${pictures[@]}"

# WebP in its variants, made by libwebp's own tools from small pictures of
# the other formats: lossy, lossless, with alpha, animated.
bash scripts/install-deps.sh webp
small_pictures() { find "$seeds/$1" -type f -size -12k | sort | head -n "$2"; }
n=0
for file in $(small_pictures png 12); do
  n=$((n + 1))
  cwebp -quiet -q 40 "$file" -o "$seeds/generated/lossy-$n.webp" 2>/dev/null || true
  cwebp -quiet -lossless "$file" -o "$seeds/generated/lossless-$n.webp" 2>/dev/null || true
  cwebp -quiet -q 60 -alpha_q 50 -exact "$file" -o "$seeds/generated/alpha-$n.webp" 2>/dev/null || true
done
for file in $(small_pictures gif 12); do
  n=$((n + 1))
  gif2webp -quiet "$file" -o "$seeds/generated/anim-$n.webp" 2>/dev/null || true
  gif2webp -quiet -lossy "$file" -o "$seeds/generated/anim-lossy-$n.webp" 2>/dev/null || true
done
add_pictures "$seeds/generated" -name '*.webp'

# HEIC, AVIF, TIFF and JPEG XL in their variants, made by each library's
# own tools: lossy and lossless, alpha, 10-bit, strips and tiles, every
# compression, grey and palette.
bash scripts/install-deps.sh libheif-examples libjxl-tools libtiff-tools imagemagick
n=0
for file in $(small_pictures png 8); do
  n=$((n + 1))
  out=$seeds/generated/photo-$n
  cp "$file" "$out.png"  # the tools go by the name's extension
  heif-enc -q 30 "$out.png" -o "$out.heic" >/dev/null 2>&1 || true
  heif-enc -A -q 30 "$out.png" -o "$out.avif" >/dev/null 2>&1 || true
  if convert "$out.png" -depth 16 "$out-16.png" 2>/dev/null; then
    heif-enc -q 50 -b 10 "$out-16.png" -o "$out-10.heic" >/dev/null 2>&1 || true
    rm -f "$out-16.png"
  fi
  cjxl -d 2 "$out.png" "$out.jxl" >/dev/null 2>&1 || true
  cjxl -d 0 --container=1 "$out.png" "$out-lossless.jxl" >/dev/null 2>&1 || true
  if convert "$out.png" "$out.tif" 2>/dev/null; then
    for c in lzw zip packbits jpeg; do tiffcp -c "$c" "$out.tif" "$out-$c.tif" 2>/dev/null || true; done
    tiffcp -c zip -t -w 16 -l 16 "$out.tif" "$out-tiles.tif" 2>/dev/null || true
    convert "$out.png" -colorspace Gray -depth 4 "$out-grey4.tif" 2>/dev/null || true
    convert "$out.png" -colors 16 -type Palette "$out-palette.tif" 2>/dev/null || true
    convert "$out.png" -colorspace CMYK "$out-cmyk.tif" 2>/dev/null || true
  fi
  rm -f "$out.png"
done
add_pictures "$seeds/generated" -name 'photo-*'

# Documents of a few pictures of each format, as `convert` writes them.
converted=0
for format in "${formats[@]}"; do
  for file in $(ls "$seeds/$format" | head -n 3); do
    out="$seeds/document/$format-$file.pdb"
    if build/tavrel convert -q -o "$out" "$seeds/$format/$file" 2>/dev/null; then converted=$((converted + 1)); fi
  done
done

for target in "${targets[@]}"; do
  printf '%-9s %5d seeds\n' "$target" "$(ls "$seeds/$target" | wc -l)"
done
