#!/usr/bin/env bash
# What a small picture costs beside djpeg: `tavrel --help`, and `tavrel
# convert` of a 1 x 1 and of a 2-megapixel baseline JPEG (bench/compare.sh's
# 2 MP photo), timed in turns with `djpeg -outfile /dev/null` of the same
# files (bench/startup_timer.cpp), medians and quartiles in milliseconds;
# then the shared objects each program maps at start, and the peak memory
# of `tavrel --help`.
#
# Usage: bench/startup.sh [--runs N] [--realtime] [--baseline TAVREL]
#   --runs N   runs of each command, taken in turns (default 300)
#   --realtime time at a real-time priority (chrt -f 1, which needs root or
#              CAP_SYS_NICE), for a machine others keep busy
#   --baseline TAVREL
#              also time another build of tavrel (an earlier version) in the
#              same turns, and compare the two builds' documents byte for byte
set -euo pipefail
cd "$(dirname "$0")/.."

runs=300
baseline=""
realtime=()
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --realtime) realtime=(chrt -f 1); shift ;;
    --baseline) baseline=$(realpath "$2"); shift 2 ;;
    *) echo "usage: bench/startup.sh [--runs N] [--realtime] [--baseline TAVREL]" >&2; exit 2 ;;
  esac
done
[ ${#realtime[@]} = 0 ] || "${realtime[@]}" true ||
  { echo "startup.sh: --realtime: chrt -f 1 is not allowed here" >&2; exit 2; }
[ -z "$baseline" ] || [ -x "$baseline" ] || { echo "startup.sh: $baseline is no program" >&2; exit 2; }

bash scripts/install-deps.sh libbenchmark-dev libjpeg-turbo-progs time
cmake -S . -B build -G Ninja -DTAVREL_BENCH=ON >/dev/null
cmake --build build -j "$(nproc)" --target tavrel tavrel-make-photo tavrel-startup-timer >/dev/null
tavrel=$(realpath build/tavrel)
timer=build/bench/tavrel-startup-timer

inputs=build/bench-inputs
mkdir -p "$inputs"
[ -s "$inputs/photo-2mp.jpg" ] ||
  { build/bench/tavrel-make-photo 1 1728 1152 | cjpeg -quality 90 > "$inputs/photo-2mp.jpg.part" &&
    mv "$inputs/photo-2mp.jpg.part" "$inputs/photo-2mp.jpg"; }
[ -s "$inputs/pixel.jpg" ] || printf 'P6\n1 1\n255\n\x80\x40\x20' | cjpeg -baseline > "$inputs/pixel.jpg"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

commands=()
add() { commands+=("$@" --); }
for build in "$tavrel" ${baseline:+"$baseline"}; do
  add "$build" --help
  add "$build" convert -q -o "$work/pixel.pdb" "$inputs/pixel.jpg"
  add "$build" convert -q -o "$work/2mp.pdb" "$inputs/photo-2mp.jpg"
done
add djpeg -outfile /dev/null "$inputs/pixel.jpg"
add djpeg -outfile /dev/null "$inputs/photo-2mp.jpg"
unset 'commands[${#commands[@]}-1]'

echo "Timing $runs runs of each, in turns (median, quartiles, ms):"
${realtime[@]+"${realtime[@]}"} "$timer" "$runs" "${commands[@]}" | sed "s|$work/||g; s|$inputs/||g"

# The objects the loader maps at start, the loader itself among them (the
# kernel's vDSO is not a file and not counted).
mapped() { LD_TRACE_LOADED_OBJECTS=1 "$1" | grep -cv 'linux-vdso'; }
echo
echo "Shared objects mapped at start:"
for program in "$tavrel" ${baseline:+"$baseline"} "$(command -v djpeg)"; do
  echo "  $(mapped "$program") $program"
done
echo "Peak memory of tavrel --help: $(/usr/bin/time -f %M "$tavrel" --help 2>&1 >/dev/null | tail -1) KB"

if [ -n "$baseline" ]; then
  for input in pixel.jpg photo-2mp.jpg; do
    SOURCE_DATE_EPOCH=0 "$tavrel" convert -q -o "$work/now.pdb" "$inputs/$input"
    SOURCE_DATE_EPOCH=0 "$baseline" convert -q -o "$work/before.pdb" "$inputs/$input"
    cmp -s "$work/now.pdb" "$work/before.pdb" && echo "$input: the same document" ||
      { echo "startup.sh: $input: the documents differ" >&2; exit 1; }
  done
fi
