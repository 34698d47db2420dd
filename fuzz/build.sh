#!/usr/bin/env bash
# Builds the libFuzzer targets into build-fuzz/fuzz/ with clang.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh clang libclang-rt-14-dev
# DWARF 4: the valgrind of Debian 12 cannot read clang's DWARF 5 (fuzz/valgrind.sh).
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DTAVREL_FUZZ=ON -DTAVREL_TESTS=OFF -DTAVREL_GUI=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS=-gdwarf-4 >/dev/null
cmake --build build-fuzz -j "${TAVREL_JOBS:-6}" --target tavrel_fuzz_targets
