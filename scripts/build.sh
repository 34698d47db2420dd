#!/usr/bin/env bash
# Configures and builds. Usage: scripts/build.sh [--sanitize] [--target NAME] [extra cmake options]
# The plain build goes to build/, the sanitizer build to build-asan/; with
# --target only that target (and what it needs) is built.
set -euo pipefail
cd "$(dirname "$0")/.."

dir=build
opts=()
targets=()
while [ $# -gt 0 ]; do
  case $1 in
    --sanitize) dir=build-asan; opts+=(-DTAVREL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug) ;;
    --target) targets+=(--target "$2"); shift ;;
    *) opts+=("$1") ;;
  esac
  shift
done
cmake -S . -B "$dir" -G Ninja "${opts[@]}" >/dev/null
cmake --build "$dir" -j "$(nproc)" "${targets[@]}"
