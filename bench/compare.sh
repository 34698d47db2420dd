#!/usr/bin/env bash
# Times `tavrel convert` side by side with libjpeg-turbo's djpeg (the decode
# alone, the floor) and an ImageMagick pipeline doing the same crop, scale
# and 240-colour reduction, on a synthetic 24-megapixel photo and a folder
# of 64 of them; then on a 12-megapixel HEIC and JPEG XL and a 24-megapixel
# TIFF of the same kind, each against its library decoding the file into
# memory alone (bench/library_decode.cpp); and prints the ratios against
# the targets; last, the memory table: peak memory and wall time of one
# conversion of baseline JPEGs of 2, 24 and 50 megapixels and of a
# progressive JPEG, a PNG and a WebP of 24, each beside its file's size (a
# file read whole is part of the peak), of the folder, and of inputs made
# to cost far more than their pixels (bench/make_hostile.cpp), each against
# its bound of time and memory; and how soon a SIGTERM ends a conversion in
# the middle of its decode.
#
# Every baseline JPEG (24 and 50 megapixels, landscape and portrait, 2, and
# 100 and 192 for the memory bound) is also held to its floors, measured
# in this machine's processes alone (bench/jpeg_floor.cpp): libjpeg-turbo
# decoding the file through the decoder's own source, whole, and only the
# part the centre crop needs.
#
# Usage: bench/compare.sh [--runs N] [--cores N] [--realtime] [--micro] [--baseline TAVREL]
#   --runs N   timed runs of tavrel and djpeg, taken in turns (default 7);
#              the ImageMagick pipeline, slow, gets half as many after them
#   --cores N  the cores the build, the folder (-j N) and the input making
#              may keep busy (default: all of them), for a machine others share
#   --realtime run every timed program at a real-time priority (chrt -f 1,
#              which needs root or CAP_SYS_NICE): on a machine others keep
#              busy, their work then does not stand between a program and a
#              core, nor between a second thread and its start
#   --micro    also run the microbenchmarks (build/bench/tavrel-bench)
#   --baseline TAVREL
#              also time another build of tavrel (an earlier version) in
#              turns with this one on the memory table's inputs, the newer
#              formats and the folder, show both side by side, and compare
#              their documents byte for byte
#
# The inputs are made once, deterministically, in build/bench-inputs/: the
# same seed always gives the same pixels, and cjpeg the same file. The
# documents of the memory table's inputs are kept in build/bench-output/,
# dated by SOURCE_DATE_EPOCH, so that two versions' can be compared.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=7
micro=0
baseline=""
cores=$(nproc)
realtime=()
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --cores) cores="$2"; shift 2 ;;
    --realtime) realtime=(chrt -f 1); shift ;;
    --micro) micro=1; shift ;;
    --baseline) baseline=$(realpath "$2"); shift 2 ;;
    *) echo "usage: bench/compare.sh [--runs N] [--cores N] [--realtime] [--micro] [--baseline TAVREL]" >&2; exit 2 ;;
  esac
done
[ ${#realtime[@]} = 0 ] || "${realtime[@]}" true ||
  { echo "compare.sh: --realtime: chrt -f 1 is not allowed here" >&2; exit 2; }
[ -z "$baseline" ] || [ -x "$baseline" ] || { echo "compare.sh: $baseline is no program" >&2; exit 2; }

bash scripts/install-deps.sh libbenchmark-dev imagemagick time libjpeg-turbo-progs \
  libheif-examples libjxl-tools netpbm webp libvips-tools
cmake -S . -B build -G Ninja -DTAVREL_BENCH=ON >/dev/null
cmake --build build -j "$cores" >/dev/null

tavrel=build/tavrel
[ -x "$tavrel" ] || { echo "compare.sh: $tavrel was not built" >&2; exit 1; }
# ImageMagick 6 under its own name, so that nothing else called convert stands in.
magick=$(command -v convert-im6.q16 || command -v convert)
floor=build/bench/tavrel-jpeg-floor
width=6000
height=4000
photos=64

inputs=build/bench-inputs
mkdir -p "$inputs/folder"
make_photo() {  # seed path [width height]
  if [ ! -s "$2" ]; then
    build/bench/tavrel-make-photo "$1" "${3:-$width}" "${4:-$height}" | cjpeg -quality 90 > "$2.part"
    mv "$2.part" "$2"
  fi
}
make_photo 1 "$inputs/photo.jpg"
# 50 and 2 megapixels, at a camera's 3:2; each also held upright (portrait),
# whose crop keeps whole rows where a landscape one keeps whole columns.
make_photo 1 "$inputs/photo-50mp.jpg" 8688 5792
make_photo 1 "$inputs/photo-2mp.jpg" 1728 1152
make_photo 1 "$inputs/photo-portrait.jpg" "$height" "$width"
make_photo 1 "$inputs/photo-50mp-portrait.jpg" 5792 8688
make_photo 1 "$inputs/photo-2mp-portrait.jpg" 1152 1728
# A phone's portrait: the landscape photo stored as it is, with an EXIF
# orientation (6, turned a quarter clockwise to view) ahead of its frame.
if [ ! -s "$inputs/photo-turned.jpg" ]; then
  { head -c 2 "$inputs/photo.jpg"
    printf '\xff\xe1\x00\x22Exif\x00\x00II*\x00\x08\x00\x00\x00\x01\x00\x12\x01\x03\x00\x01\x00\x00\x00\x06\x00\x00\x00\x00\x00\x00\x00'
    tail -c +3 "$inputs/photo.jpg"; } > "$inputs/photo-turned.jpg"
fi
# 100 megapixels, and 192 (16000 x 12000, under the 200 limit), for the
# memory a conversion holds however large the picture.
make_photo 1 "$inputs/photo-100mp.jpg" 12240 8160
make_photo 1 "$inputs/photo-192mp.jpg" 16000 12000
export -f make_photo
export width height
seq 1 "$photos" | xargs -P "$cores" -I{} bash -c 'make_photo {} '"$inputs"'/folder/photo-{}.jpg'

# The newer formats from the same synthetic photos: HEIC at quality 90 (from
# a quality-95 JPEG, which heif-enc reads), JPEG XL at distance 1, TIFF with
# LZW in ImageMagick's strips.
make_format() {  # output maker...
  local out=$1; shift
  [ -s "$out" ] && return 0
  "$@" && [ -s "$out.part" ] && mv "$out.part" "$out"
}
small=$inputs/photo-12mp
[ -s "$small.ppm" ] || build/bench/tavrel-make-photo 1 4000 3000 > "$small.ppm"
[ -s "$small.jpg" ] || cjpeg -quality 95 "$small.ppm" > "$small.jpg"
make_format "$small.heic" bash -c "heif-enc -q 90 -o '$small.heic.part' '$small.jpg' >/dev/null"
make_format "$small.jxl" bash -c "cjxl -d 1 '$small.ppm' '$small.jxl.part' 2>/dev/null"
# A 12-megapixel HEIC as a phone writes it: a grid of 512 x 512 tiles.
grid=$inputs/grid-12mp.heic
make_format "$grid" bash -c "build/bench/tavrel-make-grid 1 4032 3024 > '$grid.part'"
# The same grid in AV1, and the large grids the memory targets name: a
# 48-megapixel 10-bit one and a 100-megapixel one.
grid_avif=$inputs/grid-12mp.avif grid_48=$inputs/grid-48mp-10bit.heic grid_100=$inputs/grid-100mp.heic
make_format "$grid_avif" bash -c "build/bench/tavrel-make-grid 1 4032 3024 av1 > '$grid_avif.part'"
make_format "$grid_48" bash -c "build/bench/tavrel-make-grid 1 8064 6048 hevc 10 > '$grid_48.part'"
make_format "$grid_100" bash -c "build/bench/tavrel-make-grid 1 12240 8160 > '$grid_100.part'"
[ -s "$inputs/photo.ppm" ] || build/bench/tavrel-make-photo 1 "$width" "$height" > "$inputs/photo.ppm"
make_format "$inputs/photo.tif" bash -c "'$magick' '$inputs/photo.ppm' -compress LZW 'tiff:$inputs/photo.tif.part'"
# The same 24-megapixel picture as a progressive JPEG (4:2:0 said outright,
# since its coefficient memory is computed from it below), a PNG and a WebP.
make_format "$inputs/photo-progressive.jpg" bash -c \
  "cjpeg -quality 90 -progressive -sample 2x2,1x1,1x1 '$inputs/photo.ppm' > '$inputs/photo-progressive.jpg.part'"
make_format "$inputs/photo.png" bash -c "pnmtopng '$inputs/photo.ppm' > '$inputs/photo.png.part' 2>/dev/null"
make_format "$inputs/photo.webp" bash -c "cwebp -quiet -q 90 '$inputs/photo.ppm' -o '$inputs/photo.webp.part'"
rm -f "$small.ppm" "$small.jpg" "$inputs/photo.ppm"
# Legal files that cost far more than their pixels (about 2 GB in all).
hostile="jpeg-app1:app1.jpg jpeg-scans:scans.jpg webp-frames:frames.webp pdb-chain:chain.pdb"
hostile+=" heic-nested:nested.heic heic-tiles:tiles.heic avif-tiles:tiles.avif jxl-layers:layers.jxl"
for item in $hostile; do
  make_format "$inputs/${item#*:}" bash -c "build/bench/tavrel-make-hostile ${item%%:*} > '$inputs/${item#*:}.part'"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/folder-out" "$work/before-folder-out"
output=build/bench-output
rm -rf "$output"
mkdir -p "$output"
# The documents' dates, so that the same picture gives the same bytes in
# every run and every version.
export SOURCE_DATE_EPOCH=1700000000

# Runs a command once; appends its wall seconds, user and system CPU seconds
# and peak resident kB to the files $work/NAME.wall, .user, .sys, .peak.
measure() {
  local name=$1; shift
  local start end
  start=$(date +%s%N)
  /usr/bin/time -v -o "$work/$name.time" ${realtime[@]+"${realtime[@]}"} "$@" >/dev/null 2>"$work/$name.err" || {
    echo "compare.sh: $name failed:" >&2; cat "$work/$name.err" >&2; exit 1; }
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000 ))" | awk '{ printf "%.4f\n", $1 / 1e6 }' >> "$work/$name.wall"
  awk -F': ' -v out="$work/$name" '
    /User time/ { print $2 >> (out ".user") }
    /System time/ { print $2 >> (out ".sys") }
    /Maximum resident set size/ { print $2 >> (out ".peak") }' "$work/$name.time"
}
# The same for a command that may refuse its input (exit status 1).
measure_refusal() {
  local name=$1; shift
  measure "$name" bash -c '"$@" || [ $? = 1 ]' measure "$@"
}
# A JPEG's floors, decoded in process by bench/jpeg_floor.cpp: whole (floor-NAME)
# and the centre crop's part (crop-NAME); appends its seconds to
# $work/floor-NAME.inproc and $work/crop-NAME.inproc.
measure_floors() {  # name file
  ${realtime[@]+"${realtime[@]}"} "$floor" "$2" | awk '{ printf "%.6f\n", $1 / 1000 }' >> "$work/floor-$1.inproc"
  ${realtime[@]+"${realtime[@]}"} "$floor" --crop "$2" | awk '{ printf "%.6f\n", $1 / 1000 }' >> "$work/crop-$1.inproc"
}
median() { sort -g "$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

photo=$inputs/photo.jpg
crop_w=$(( height * 160 / 140 ))
crop_h=$height
run_tavrel() { measure tavrel "$tavrel" convert -q -o "$output/24mp.pdb" "$photo"; }
run_djpeg() { measure djpeg djpeg -outfile /dev/null "$photo"; measure_floors 24mp "$photo"; }
# The memory table's other pictures, name:file, each converted by tavrel
# (and the baseline) and, a JPEG, decoded by djpeg and to its floors, in
# turns.
singles="portrait:$inputs/photo-portrait.jpg turned:$inputs/photo-turned.jpg 50mp:$inputs/photo-50mp.jpg 50mp-portrait:$inputs/photo-50mp-portrait.jpg"
singles+=" 2mp:$inputs/photo-2mp.jpg 2mp-portrait:$inputs/photo-2mp-portrait.jpg"
singles+=" 100mp:$inputs/photo-100mp.jpg 192mp:$inputs/photo-192mp.jpg progressive:$inputs/photo-progressive.jpg"
singles+=" png:$inputs/photo.png webp:$inputs/photo.webp"
convert_single() {  # name file
  measure "tavrel-$1" "$tavrel" convert -q -o "$output/$1.pdb" "$2"
  [ -z "$baseline" ] || measure "before-$1" "$baseline" convert -q -o "$work/before-$1.pdb" "$2"
  case "$2" in *.jpg) measure "djpeg-$1" djpeg -outfile /dev/null "$2"; measure_floors "$1" "$2" ;; esac
}
# The same centre crop, a box-filter scale to 160 x 140, 240 colours.
run_magick() {
  measure magick "$magick" "$photo" -gravity center -crop "${crop_w}x${crop_h}+0+0" +repage \
    -scale '160x140!' -colors 240 "$work/photo-magick.bmp"
}

echo "Warming up (the files into the page cache, each program once)..." >&2
cat "$photo" "$inputs"/folder/*.jpg > /dev/null
"$tavrel" convert -q -o "$work/photo.pdb" "$photo"
djpeg -outfile /dev/null "$photo"
for item in $singles; do
  cat "${item#*:}" > /dev/null
  "$tavrel" convert -q -o "$work/photo.pdb" "${item#*:}"
done

echo "Timing one photo and the memory table's pictures, $runs runs of tavrel${baseline:+, the baseline} and djpeg in turns, then ImageMagick..." >&2
for ((r = 0; r < runs; ++r)); do
  run_tavrel
  [ -z "$baseline" ] || measure before-24mp "$baseline" convert -q -o "$work/before-24mp.pdb" "$photo"
  run_djpeg
  for item in $singles; do
    # Over in a few milliseconds, the small photo is timed five times a turn.
    repeats=1; case "${item%%:*}" in 2mp*) repeats=5 ;; esac
    for ((i = 0; i < repeats; ++i)); do convert_single "${item%%:*}" "${item#*:}"; done
  done
done
# ImageMagick takes and gives back a third of a gigabyte each run; on a
# virtual machine that hands freed memory back to its host, whoever next
# touches fresh memory pays for bringing it back (tavrel by 30 to 150 ms).
# So its runs come after the others.
for ((r = 0; r < (runs + 1) / 2; ++r)); do run_magick; done

echo "Timing the HEIC, TIFF and JPEG XL, $runs runs of tavrel and of each library alone in turns..." >&2
library=build/bench/tavrel-library-decode
for format in heif:$small.heic tiff:$inputs/photo.tif jxl:$small.jxl; do
  "$tavrel" convert -q -o "$work/photo.pdb" "${format#*:}"
  "$library" "${format%%:*}" "${format#*:}"
done
for ((r = 0; r < runs; ++r)); do
  for format in heif:$small.heic tiff:$inputs/photo.tif jxl:$small.jxl; do
    measure "tavrel-${format%%:*}" "$tavrel" convert -q -o "$output/${format%%:*}.pdb" "${format#*:}"
    [ -z "$baseline" ] ||
      measure "before-${format%%:*}" "$baseline" convert -q -o "$work/before-${format%%:*}.pdb" "${format#*:}"
    measure "lib${format%%:*}" "$library" "${format%%:*}" "${format#*:}"
  done
  # The HEICs against vipsthumbnail making a thumbnail of the same file.
  measure tavrel-grid "$tavrel" convert -q -o "$output/grid.pdb" "$grid"
  measure vips-grid vipsthumbnail "$grid" -s 160x140 -o "$work/vips-grid.jpg"
  measure tavrel-grid-avif "$tavrel" convert -q -o "$output/grid-avif.pdb" "$grid_avif"
  measure vips-grid-avif vipsthumbnail "$grid_avif" -s 160x140 -o "$work/vips-grid-avif.jpg"
  measure tavrel-grid-48 "$tavrel" convert -q -o "$output/grid-48.pdb" "$grid_48"
  measure tavrel-grid-100 "$tavrel" convert -q -o "$output/grid-100.pdb" "$grid_100"
  measure vips-heif vipsthumbnail "$small.heic" -s 160x140 -o "$work/vips-heif.jpg"
done

folder_runs=$(( runs < 7 ? runs : 7 ))
echo "Timing the folder of $photos with -j $cores, $folder_runs runs, and once with -j 1 and -j 2..." >&2
# djpeg over the folder, $cores at a time: how far this machine's cores let
# decoding scale at all.
djpeg_folder() { printf '%s\0' "$inputs"/folder/*.jpg | xargs -0 -P "$cores" -n 1 djpeg -outfile /dev/null; }
export -f djpeg_folder
export inputs cores
for ((r = 0; r < folder_runs; ++r)); do
  rm -f "$work"/folder-out/*
  measure folder "$tavrel" convert -q -j "$cores" -o "$work/folder-out" "$inputs"/folder/*.jpg
  if [ -n "$baseline" ]; then
    rm -f "$work"/before-folder-out/*
    measure before-folder "$baseline" convert -q -j "$cores" -o "$work/before-folder-out" "$inputs"/folder/*.jpg
  fi
  measure djpeg-folder bash -c djpeg_folder
done
mkdir -p "$output/folder"
cp "$work"/folder-out/* "$output/folder/"
rm -f "$work"/folder-out/*
measure folder-j1 "$tavrel" convert -q -j 1 -o "$work/folder-out" "$inputs"/folder/*.jpg
rm -f "$work"/folder-out/*
measure folder-j2 "$tavrel" convert -q -j 2 -o "$work/folder-out" "$inputs"/folder/*.jpg

echo "Timing the hostile inputs, $folder_runs runs each..." >&2
for ((r = 0; r < folder_runs; ++r)); do
  for item in $hostile; do
    file=$inputs/${item#*:}
    case "$file" in
      *.pdb) measure_refusal "hostile-${item%%:*}" "$tavrel" inspect "$file" ;;
      *) measure_refusal "hostile-${item%%:*}" "$tavrel" convert -q -o "$work/hostile.pdb" "$file" ;;
    esac
  done
done

# How soon a first SIGTERM ends a run in the middle of its decode: sent a
# third of the way into a conversion, the seconds until the run has ended.
measure_stop() {  # name file
  local name=$1 file=$2 start whole pid sent end
  start=$(date +%s%N)
  "$tavrel" convert -q -o "$work/stop.pdb" "$file"
  whole=$(( $(date +%s%N) - start ))
  "$tavrel" convert -q -o "$work/stop.pdb" "$file" 2>/dev/null &
  pid=$!
  sleep "$(awk -v ns="$whole" 'BEGIN { printf "%.3f", ns / 3e9 }')"
  sent=$(date +%s%N)
  kill -TERM "$pid"
  wait "$pid" || true
  end=$(date +%s%N)
  echo "$(( (end - sent) / 1000 ))" | awk '{ printf "%.4f\n", $1 / 1e6 }' >> "$work/$name.stop"
}
echo "Stopping conversions, $folder_runs runs each..." >&2
for ((r = 0; r < folder_runs; ++r)); do
  measure_stop stop-progressive "$inputs/photo-progressive.jpg"
  measure_stop stop-jxl "$small.jxl"
  measure_stop stop-heif "$small.heic"
done

file_bytes=$(stat -c %s "$photo")
# One line per program: name, then the medians of wall, user, sys, peak.
for wall in "$work"/*.wall; do
  name=$(basename "$wall" .wall)
  # The peak of a shell running djpegs says nothing about djpeg.
  peak=0; [ "$name" = djpeg-folder ] || peak=$(median "$work/$name.peak")
  echo "$name $(median "$work/$name.wall") $(median "$work/$name.user") $(median "$work/$name.sys") $peak"
done > "$work/medians"
for inproc in "$work"/*.inproc; do echo "$(basename "$inproc" .inproc) $(median "$inproc") 0 0 0"; done >> "$work/medians"
for stop in "$work"/*.stop; do echo "$(basename "$stop" .stop) $(median "$stop") 0 0 0"; done >> "$work/medians"
# The facts beside them: each input's size in bytes; whether the baseline
# wrote the same documents.
{
  echo "size 24mp $file_bytes"
  for item in $singles; do echo "size ${item%%:*} $(stat -c %s "${item#*:}")"; done
  for item in $hostile; do echo "size hostile-${item%%:*} $(stat -c %s "$inputs/${item#*:}")"; done
  echo "size folder $(cat "$inputs"/folder/*.jpg | wc -c)"
  for format in heif:$small.heic tiff:$inputs/photo.tif jxl:$small.jxl; do
    echo "size ${format%%:*} $(stat -c %s "${format#*:}")"
  done
  if [ -n "$baseline" ]; then
    for item in 24mp:"$photo" $singles heif: tiff: jxl:; do
      name=${item%%:*}
      same=no; cmp -s "$output/$name.pdb" "$work/before-$name.pdb" && same=yes
      echo "same $name $same"
    done
    same=yes
    for doc in "$work"/folder-out/*; do
      cmp -s "$doc" "$work/before-folder-out/$(basename "$doc")" || same=no
    done
    [ "$(ls "$work/folder-out" | wc -l)" = "$(ls "$work/before-folder-out" | wc -l)" ] || same=no
    echo "same folder $same"
  fi
  # libjpeg keeps a progressive picture's coefficients whole: 64 of 2 bytes
  # a block, each component's blocks rounded up to whole MCUs (4:2:0 here).
  awk -v w="$width" -v h="$height" '
    function ceil(a) { return (int(a) == a) ? a : int(a) + 1 }
    function up(a, b) { return ceil(a / b) * b }
    BEGIN {
      luma = up(ceil(w / 8), 2) * up(ceil(h / 8), 2)
      chroma = ceil(ceil(w / 2) / 8) * ceil(ceil(h / 2) / 8)
      print "blocks progressive", luma + 2 * chroma
    }'
} > "$work/facts"

awk -v w="$width" -v h="$height" -v fb="$file_bytes" -v cores="$cores" -v n="$photos" -v runs="$runs" '
function mb(kb) { return kb / 1024 }
function verdict(ok) { return ok ? "met" : "MISSED" }
function row(label, name) {
  shown = (peak[name] > 0) ? sprintf("%.1f", mb(peak[name])) : ""
  printf "| %s | %.3f | %.3f | %.3f | %s |\n", label, wall[name], user[name], sys[name], shown
}
# A row of the memory table: the measured wall text, its target and whether
# it is met (-1: no target), then the same for the peak.
function memory_row(label, bytes, wall_text, wall_target, wall_ok, peak_text, peak_target, peak_ok) {
  printf "| %s | %s | %s | %s | %s | %s | %s | %s |\n", label, bytes, wall_text, wall_target,
         (wall_ok < 0) ? "" : verdict(wall_ok), peak_text, peak_target, (peak_ok < 0) ? "" : verdict(peak_ok)
}
function file_mb(key) { return sprintf("%.1f", size[key] / 1048576) }
# A JPEG converted against djpeg decoding it: at most ratio x its wall
# (0: no target) and peak_limit MB.
function jpeg_row(label, key, ratio, peak_limit, peak_target) {
  t = "tavrel-" key; d = "djpeg-" key; r = wall[t] / wall[d]
  memory_row(label, file_mb(key), sprintf("%.3f = %.2f x djpeg (%.3f)", wall[t], r, wall[d]),
             (ratio > 0) ? sprintf("<= %.2f x djpeg", ratio) : "", (ratio > 0) ? (r <= ratio) : -1,
             sprintf("%.1f (djpeg %.1f)", mb(peak[t]), mb(peak[d])), peak_target, mb(peak[t]) <= peak_limit)
}
function single_row(label, key, peak_limit) {
  t = "tavrel-" key
  memory_row(label, file_mb(key), sprintf("%.3f", wall[t]), "", -1,
             sprintf("%.1f", mb(peak[t])), sprintf("<= %d", peak_limit), mb(peak[t]) <= peak_limit)
}
function before_row(label, key, after, before) {
  printf "| %s | %s | %.3f | %.3f | %.2f | %.1f | %.1f | %s |\n", label, file_mb(key), wall[before], wall[after],
         wall[after] / wall[before], mb(peak[before]), mb(peak[after]), same[key]
}
FILENAME ~ /facts$/ {
  if ($1 == "size") size[$2] = $3
  if ($1 == "same") same[$2] = $3
  if ($1 == "blocks") blocks[$2] = $3
  next
}
{ wall[$1] = $2; user[$1] = $3; sys[$1] = $4; peak[$1] = $5 }
END {
  printf "One %d x %d JPEG, quality 90, %.1f MB; %d cores; medians of %d runs (ImageMagick %d)\n\n",
         w, h, fb / 1048576, cores, runs, int((runs + 1) / 2)
  printf "| program | wall (s) | user (s) | sys (s) | peak memory (MB) |\n|---|---:|---:|---:|---:|\n"
  row("`djpeg -outfile /dev/null`", "djpeg")
  row("`tavrel convert`", "tavrel")
  row("ImageMagick crop, scale, 240 colours", "magick")
  row(sprintf("`tavrel convert -j %d`, %d photos", cores, n), "folder")
  row(sprintf("`tavrel convert -j 2`, %d photos", n), "folder-j2")
  row(sprintf("`tavrel convert -j 1`, %d photos", n), "folder-j1")
  row(sprintf("`djpeg`, %d photos, %d at a time", n, cores), "djpeg-folder")

  tt = wall["tavrel"]; td = wall["djpeg"]; tm = wall["magick"]; tf = wall["folder"]; tdf = wall["djpeg-folder"]
  pt = peak["tavrel"]; pf = peak["folder"]; p1 = peak["folder-j1"]
  limit = (3 * w * h + fb) / 1048576 + 20
  folder = 1.3 * tt * n / cores
  printf "\n| target | measured | limit | |\n|---|---:|---:|---|\n"
  printf "| wall / djpeg wall | %.2f | <= 0.90 | %s |\n", tt / td, verdict(tt / td <= 0.90)
  printf "| ImageMagick wall / wall | %.1f | >= 5 | %s |\n", tm / tt, verdict(tm / tt >= 5)
  printf "| peak memory (MB) | %.1f | <= %.1f (3 w h + file + 20 MB) | %s |\n", mb(pt), limit, verdict(mb(pt) <= limit)
  printf "| folder wall, -j %d (s) | %.3f | <= %.3f (1.3 x single x %d / %d) | %s |\n", cores, tf, folder, n, cores, verdict(tf <= folder)
  printf "| folder peak, -j %d (MB) | %.1f | <= %.1f (%d x single peak) | %s |\n", cores, mb(pf), cores * mb(pt), cores, verdict(pf <= cores * pt)
  # Nothing is kept from one photo to the next: at most 10 % above one
  # photo, but 2 MB of slack at least where one photo takes only a few.
  serial = mb(pt) + ((0.1 * mb(pt) > 2) ? 0.1 * mb(pt) : 2)
  printf "| folder peak, -j 1 (MB) | %.1f | <= %.1f (single peak + 10%%, at least + 2 MB) | %s |\n", mb(p1), serial, verdict(mb(p1) <= serial)
  printf "\n| for scale | |\n|---|---:|\n"
  printf "| djpeg folder wall / (djpeg wall x %d / %d): how this machine scales | %.2f |\n", n, cores, tdf / (td * n / cores)
  printf "| tavrel folder wall / djpeg folder wall | %.2f |\n", tf / tdf
  printf "| tavrel per photo in one process (-j 1 wall / %d) / djpeg wall | %.2f |\n", n, wall["folder-j1"] / n / td

  printf "\nThe newer formats, each against its library decoding the same file into memory alone:\n\n"
  printf "| program | wall (s) | user (s) | sys (s) | peak memory (MB) |\n|---|---:|---:|---:|---:|\n"
  row("`tavrel convert`, 12 MP HEIC", "tavrel-heif")
  row("libheif alone, the same HEIC", "libheif")
  row(sprintf("`tavrel convert`, %d MP TIFF (LZW)", w * h / 1e6), "tavrel-tiff")
  row("libtiff alone (its RGBA reader), the same TIFF", "libtiff")
  row("`tavrel convert`, 12 MP JPEG XL", "tavrel-jxl")
  row("libjxl alone, the same JPEG XL", "libjxl")
  printf "\n| target | measured | limit | |\n|---|---:|---:|---|\n"
  printf "| HEIC: wall / libheif wall | %.2f | <= 1.15 | %s |\n", wall["tavrel-heif"] / wall["libheif"], verdict(wall["tavrel-heif"] / wall["libheif"] <= 1.15)
  printf "| TIFF: wall / libtiff wall | %.2f | <= 1.15 | %s |\n", wall["tavrel-tiff"] / wall["libtiff"], verdict(wall["tavrel-tiff"] / wall["libtiff"] <= 1.15)
  printf "| JPEG XL: wall / libjxl wall | %.2f | <= 1.15 | %s |\n", wall["tavrel-jxl"] / wall["libjxl"], verdict(wall["tavrel-jxl"] / wall["libjxl"] <= 1.15)

  printf "\nHEIC against vipsthumbnail of the same file:\n\n"
  printf "| program | wall (s) | user (s) | sys (s) | peak memory (MB) |\n|---|---:|---:|---:|---:|\n"
  row("`tavrel convert`, 12 MP grid HEIC (512 x 512 tiles)", "tavrel-grid")
  row("vipsthumbnail, the same grid HEIC", "vips-grid")
  row("`tavrel convert`, 12 MP grid AVIF (512 x 512 tiles)", "tavrel-grid-avif")
  row("vipsthumbnail, the same grid AVIF", "vips-grid-avif")
  row("`tavrel convert`, 48 MP 10-bit grid HEIC", "tavrel-grid-48")
  row("`tavrel convert`, 100 MP grid HEIC", "tavrel-grid-100")
  row("`tavrel convert`, 12 MP single-image HEIC (heif-enc)", "tavrel-heif")
  row("vipsthumbnail, the same single-image HEIC", "vips-heif")
  printf "\n| target | measured | limit | |\n|---|---:|---:|---|\n"
  printf "| grid HEIC: wall / vipsthumbnail wall | %.2f | <= 0.5 | %s |\n", wall["tavrel-grid"] / wall["vips-grid"], verdict(wall["tavrel-grid"] / wall["vips-grid"] <= 0.5)
  printf "| grid HEIC: peak memory (MB) | %.1f | <= 48 | %s |\n", mb(peak["tavrel-grid"]), verdict(mb(peak["tavrel-grid"]) <= 48)
  printf "| grid AVIF: wall / vipsthumbnail wall | %.2f | <= 0.5 | %s |\n", wall["tavrel-grid-avif"] / wall["vips-grid-avif"], verdict(wall["tavrel-grid-avif"] / wall["vips-grid-avif"] <= 0.5)
  printf "| grid AVIF: peak memory (MB) | %.1f | <= 48 | %s |\n", mb(peak["tavrel-grid-avif"]), verdict(mb(peak["tavrel-grid-avif"]) <= 48)
  printf "| 48 MP 10-bit grid HEIC: peak memory (MB) | %.1f | <= 96 | %s |\n", mb(peak["tavrel-grid-48"]), verdict(mb(peak["tavrel-grid-48"]) <= 96)
  printf "| 100 MP grid HEIC: peak memory (MB) | %.1f | <= 96 | %s |\n", mb(peak["tavrel-grid-100"]), verdict(mb(peak["tavrel-grid-100"]) <= 96)
  printf "| single-image HEIC: wall / vipsthumbnail wall | %.2f | <= 0.5 | %s |\n", wall["tavrel-heif"] / wall["vips-heif"], verdict(wall["tavrel-heif"] / wall["vips-heif"] <= 0.5)

  # The 24-megapixel photo of the tables above heads the memory table.
  for (name in wall) if (name == "tavrel" || name == "djpeg") {
    wall[name "-24mp"] = wall[name]; peak[name "-24mp"] = peak[name]; user[name "-24mp"] = user[name]
  }
  # The baseline JPEGs and their targets against djpeg (0: none, the memory alone).
  n_jpegs = split("24mp portrait turned 50mp 50mp-portrait 2mp 2mp-portrait 100mp 192mp", jpeg_key, " ")
  split(sprintf("baseline JPEG, %d MP|portrait, %d MP|portrait by EXIF 6, %d MP|baseline JPEG, 50 MP|" \
                "portrait, 50 MP|baseline JPEG, 2 MP|portrait, 2 MP|baseline JPEG, 100 MP|" \
                "baseline JPEG, 192 MP (16000 x 12000)", w * h / 1e6, w * h / 1e6, w * h / 1e6), jpeg_label, "|")
  split("0.90 0.90 0.90 0.90 0.90 1.25 1.25 0 0", jpeg_ratio, " ")
  printf "\nBaseline JPEGs against their floors: djpeg, and libjpeg-turbo decoding in process alone (bench/jpeg_floor.cpp)\n"
  printf "through the source of the decoder, the whole picture and the part the centre crop needs on one thread;\n"
  printf "tavrel with the workers it may take (a second decoding session); seconds:\n\n"
  printf "| input | tavrel | djpeg | floor: whole | floor: crop part | part / whole | tavrel / djpeg | target | tavrel / floor |\n"
  printf "|---|---:|---:|---:|---:|---:|---:|---|---:|\n"
  for (i = 1; i <= n_jpegs; ++i) {
    k = jpeg_key[i]; t = wall["tavrel-" k]; d = wall["djpeg-" k]; f = wall["floor-" k]; c = wall["crop-" k]
    printf "| %s | %.3f | %.3f | %.3f | %.3f | %.2f | %.2f | %s | %.2f |\n", jpeg_label[i], t, d, f, c, c / f, t / d,
           (jpeg_ratio[i] > 0) ? sprintf("<= %.2f %s", jpeg_ratio[i], verdict(t / d <= jpeg_ratio[i])) : "", t / f
  }
  printf "\nMemory: each picture converted alone, beside its file (when read whole, part of the peak);\n"
  printf "the folder converted with -j %d; the inputs that cost far more than their pixels:\n\n", cores
  printf "| input | file (MB) | wall (s) | wall target | | peak memory (MB) | peak target (MB) | |\n"
  printf "|---|---:|---:|---|---|---:|---|---|\n"
  for (i = 1; i <= n_jpegs; ++i) jpeg_row(jpeg_label[i], jpeg_key[i], jpeg_ratio[i], 16, "<= 16")
  coefficients = blocks["progressive"] * 128 / 1048576
  jpeg_row(sprintf("progressive JPEG, %d MP", w * h / 1e6), "progressive", 0, coefficients + 16,
           sprintf("<= %.1f (libjpeg: %d blocks x 128 B, + 16)", coefficients + 16, blocks["progressive"]))
  single_row(sprintf("PNG, %d MP", w * h / 1e6), "png", 24)
  single_row(sprintf("WebP, %d MP, quality 90", w * h / 1e6), "webp", 24)
  folder_limit = cores * mb(peak["tavrel"]) + 16
  before = ("before-folder" in wall)
  memory_row(sprintf("`-j %d`, %d JPEGs of %d MP", cores, n, w * h / 1e6),
             sprintf("%.1f in all", size["folder"] / 1048576), sprintf("%.3f", wall["folder"]),
             before ? sprintf("<= %.3f (before, this run)", wall["before-folder"]) : "no worse than before (--baseline)",
             before ? (wall["folder"] <= wall["before-folder"]) : -1,
             sprintf("%.1f", mb(peak["folder"])), sprintf("<= %.1f (%d x single + 16)", folder_limit, cores),
             mb(peak["folder"]) <= folder_limit)
  hostiles = split("hostile-jpeg-app1 hostile-jpeg-scans hostile-webp-frames hostile-pdb-chain hostile-heic-nested " \
                   "hostile-heic-tiles hostile-avif-tiles hostile-jxl-layers", names, " ")
  label["hostile-jpeg-app1"] = "1 x 1 JPEG behind 1 GiB of APP1 segments"
  label["hostile-jpeg-scans"] = "progressive JPEG claiming 130 MP, 490 scans"
  label["hostile-webp-frames"] = "WebP of 20 million frames"
  label["hostile-pdb-chain"] = "`inspect` of a document chaining 2000 bitmaps of 1 MiB"
  label["hostile-heic-nested"] = "HEIC of 5000 one-tile grids nested around one tile"
  label["hostile-heic-tiles"] = "HEIC grid of 128 x 128 tiles sharing the bytes of one"
  label["hostile-avif-tiles"] = "AVIF grid of 100 x 100 tiles sharing the bytes of one"
  label["hostile-jxl-layers"] = "JPEG XL of 4000 x 4000 with 50 layers lasting no time"
  for (i = 1; i <= hostiles; ++i) {
    k = names[i]
    memory_row(label[k], (size[k] < 1048576) ? sprintf("%.3f", size[k] / 1048576) : file_mb(k),
               sprintf("%.3f", wall[k]), "<= 2", wall[k] <= 2,
               sprintf("%.1f", mb(peak[k])), "<= 700", mb(peak[k]) <= 700)
  }

  printf "\nA first SIGTERM a third of the way into one conversion, seconds until the run has ended:\n\n"
  printf "| input | after the signal (s) | target | |\n|---|---:|---|---|\n"
  split("stop-progressive stop-jxl stop-heif", stops, " ")
  split("progressive JPEG, 24 MP|JPEG XL, 12 MP|HEIC, 12 MP (one slice: libde265 cannot stop inside it)", stopLabels, "|")
  for (i = 1; i <= 3; ++i)
    printf "| %s | %.3f | <= 0.5 | %s |\n", stopLabels[i], wall[stops[i]], verdict(wall[stops[i]] <= 0.5)

  if (!before) exit
  printf "\nBefore (the --baseline build) and after, in turns in this run; the documents compared byte for byte:\n\n"
  printf "| input | file (MB) | wall before (s) | wall after (s) | after / before | peak before (MB) | peak after (MB) | same documents |\n"
  printf "|---|---:|---:|---:|---:|---:|---:|---|\n"
  for (i = 1; i <= n_jpegs; ++i) before_row(jpeg_label[i], jpeg_key[i], "tavrel-" jpeg_key[i], "before-" jpeg_key[i])
  split("progressive png webp", keys, " ")
  split("progressive JPEG, 24 MP|PNG, 24 MP|WebP, 24 MP", labels, "|")
  for (i = 1; i <= 3; ++i) before_row(labels[i], keys[i], "tavrel-" keys[i], "before-" keys[i])
  before_row(sprintf("`-j %d`, %d JPEGs", cores, n), "folder", "folder", "before-folder")
  before_row("HEIC, 12 MP", "heif", "tavrel-heif", "before-heif")
  before_row(sprintf("TIFF (LZW), %d MP", w * h / 1e6), "tiff", "tavrel-tiff", "before-tiff")
  before_row("JPEG XL, 12 MP", "jxl", "tavrel-jxl", "before-jxl")
}' "$work/medians" "$work/facts"

if [ "$micro" = 1 ]; then
  echo
  build/bench/tavrel-bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true 2>/dev/null |
    grep -E '^Benchmark|_median'
fi
