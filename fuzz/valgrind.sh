#!/usr/bin/env bash
# Replays the grown corpora (build-fuzz/corpus/<target>/) and the regression
# inputs under valgrind, through the targets built over the plain core: the
# libraries behind the decoders are not compiled with the sanitizers, so
# this is what sees them write past a buffer of ours or read memory nobody
# set. Usage: fuzz/valgrind.sh [TARGET...]   (all of them by default)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh valgrind
bash fuzz/build.sh
source fuzz/options.sh
read_targets
[ $# -gt 0 ] || set -- "${targets[@]}"

mkdir -p build-fuzz/logs
pids=()
names=()
for target in "$@"; do
  inputs=()
  [ -d "build-fuzz/corpus/$target" ] && inputs+=("build-fuzz/corpus/$target")
  case "$target" in
    load) for folder in tests/data/regress/*/; do [ -d "$folder" ] && inputs+=("$folder"); done ;;
    *) [ -d "tests/data/regress/$target" ] && inputs+=("tests/data/regress/$target") ;;
  esac
  [ ${#inputs[@]} -gt 0 ] || continue
  valgrind -q --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite \
    "build-fuzz/fuzz/${target}_replay" "${inputs[@]}" >"build-fuzz/logs/valgrind-$target.log" 2>&1 &
  pids+=($!)
  names+=("$target")
done
status=0
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then
    echo "valgrind: ${names[$i]} clean"
  else
    echo "valgrind: ${names[$i]} reported errors; see build-fuzz/logs/valgrind-${names[$i]}.log" >&2
    status=1
  fi
done
exit $status
