#!/usr/bin/env bash
# Runs fuzz targets, several at once, each for a while.
# Usage: fuzz/run.sh SECONDS TARGET...   (targets: a picture format's key in
# the format table, as build-fuzz/fuzz/formats lists them, load, document)
# Each target grows its own corpus in build-fuzz/corpus/<target>/ (started
# from build-fuzz/seeds/<target>/), writes what it finds to
# build-fuzz/artifacts/<target>/ and its log to build-fuzz/logs/<target>.log.
# Exits non-zero when a target found a crash, a leak, a hang or an input
# that went over the memory limit.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=$1
shift
source fuzz/options.sh

mkdir -p build-fuzz/logs
pids=()
for target in "$@"; do
  corpus=build-fuzz/corpus/$target
  artifacts=build-fuzz/artifacts/$target
  mkdir -p "$corpus" "$artifacts"
  seeds=build-fuzz/seeds/$target
  [ -d "$seeds" ] || seeds=
  # shellcheck disable=SC2046
  build-fuzz/fuzz/${target}_fuzz $(fuzz_options "$target") -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$corpus" $seeds >"build-fuzz/logs/$target.log" 2>&1 &
  pids+=($!)
done

targets=("$@")
failed=0
for i in "${!pids[@]}"; do
  if ! wait "${pids[$i]}"; then
    echo "fuzz: ${targets[$i]} found a fault; see build-fuzz/logs/${targets[$i]}.log" >&2
    failed=1
  fi
done
for target in "$@"; do bash fuzz/stats.sh "$target"; done
exit $failed
