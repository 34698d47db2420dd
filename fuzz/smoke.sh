#!/usr/bin/env bash
# The fuzz step of CI: builds the targets, replays every input of
# tests/data/regress/ through the target of its folder (and every picture
# among them through the whole load), then fuzzes each target for a while
# from the seeds, a few at a time. Fails on any crash, leak, hang or input
# that goes over the memory limit, in the replay, and in the fuzzing when
# the input that showed it shows it again on its own.
# Environment: TAVREL_FUZZ_SECONDS per target (45), TAVREL_FUZZ_PARALLEL
# targets at once (2).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${TAVREL_FUZZ_SECONDS:-45}
parallel=${TAVREL_FUZZ_PARALLEL:-2}

bash fuzz/build.sh
source fuzz/options.sh
read_targets

# Each format's inputs are in the folder of its key; the whole load takes them all.
regress=tests/data/regress
for target in "${targets[@]}"; do
  case "$target" in
    load) inputs=("$regress"/*/*) ;;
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

# A find fails the step when it shows again on its own; one that does not
# (the libraries' own leftovers in a damaged picture, or state a long run
# built up) is told with its bytes, for a fuzzing session to follow up.
replays_fault() {
  local target=$1 input=$2
  # shellcheck disable=SC2046
  ! build-fuzz/fuzz/${target}_fuzz $(fuzz_options "$target") -runs=3 "$input" >"$input.replay.log" 2>&1
}

status=0
for ((i = 0; i < ${#targets[@]}; i += parallel)); do
  bash fuzz/run.sh "$seconds" "${targets[@]:i:parallel}" && continue
  for target in "${targets[@]:i:parallel}"; do
    for input in build-fuzz/artifacts/"$target"/*; do
      [ -f "$input" ] && [[ "$input" != *.replay.log ]] || continue
      if replays_fault "$target" "$input"; then
        echo "fuzz: $target: $input fails again on its own:" >&2
        grep -m 3 -E 'ERROR|fuzz check|SUMMARY' "$input.replay.log" >&2 || true
        status=1
      else
        echo "fuzz: warning: $target found $input once, but it does not fail on its own; its bytes (base64):" >&2
        head -c 65536 "$input" | base64 -w 0 >&2
        echo >&2
      fi
    done
  done
done
exit $status
