#!/usr/bin/env bash
# The fuzz step of CI: builds the targets, replays every input of
# tests/data/regress/ through the target of its folder (and every picture
# among them through the whole load), then fuzzes each target for a while
# from the seeds, a few at a time. Fails on any crash, leak, hang or input
# that goes over the memory limit.
# Environment: TAVREL_FUZZ_SECONDS per target (60), TAVREL_FUZZ_PARALLEL
# targets at once (2).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${TAVREL_FUZZ_SECONDS:-60}
parallel=${TAVREL_FUZZ_PARALLEL:-2}
targets=(jpeg gif bmp png webp load document)

bash fuzz/build.sh
source fuzz/options.sh

regress=tests/data/regress
for target in "${targets[@]}"; do
  case "$target" in
    load) inputs=("$regress"/{jpeg,gif,bmp,png,webp}/*) ;;
    *) inputs=("$regress/$target"/*) ;;
  esac
  existing=()
  for input in "${inputs[@]}"; do [ -f "$input" ] && existing+=("$input"); done
  [ ${#existing[@]} -gt 0 ] || continue
  echo "fuzz: replaying ${#existing[@]} regression inputs through $target"
  # shellcheck disable=SC2046
  build-fuzz/fuzz/${target}_fuzz $(fuzz_options "$target") "${existing[@]}" >"build-fuzz/replay-$target.log" 2>&1 ||
    { cat "build-fuzz/replay-$target.log" >&2; exit 1; }
done

# Seeds need the ordinary build's tests (CI has built them before this step).
if [ -x build/tests/image_tests ] && [ -x build/tavrel ]; then
  bash fuzz/seeds.sh
else
  echo "fuzz: no ordinary build; fuzzing without seeds" >&2
fi

status=0
for ((i = 0; i < ${#targets[@]}; i += parallel)); do
  bash fuzz/run.sh "$seconds" "${targets[@]:i:parallel}" || status=1
done
exit $status
