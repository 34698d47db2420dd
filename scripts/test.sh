#!/usr/bin/env bash
# Installs what is missing, builds and runs every test.
# Usage: scripts/test.sh [--sanitize]   (the second form under ASan + UBSan)
# Without ../shared/corpus (the shared test corpus beside the checkout) the
# tests that read it skip, and the last line says how many did.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
dir=build
if [ "${1:-}" = "--sanitize" ]; then
  dir=build-asan
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
fi
# The window and the tests named, as scripts/sample.sh may have configured
# the same folder without them.
bash scripts/build.sh "$@" -DTAVREL_GUI=ON -DTAVREL_TESTS=ON
export QT_QPA_PLATFORM=offscreen
results=$PWD/$dir/Testing/results.xml
status=0
ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" --output-junit "$results" || status=$?
if [ ! -d ../shared/corpus ] && [ -f "$results" ]; then
  # A test skipped for want of the corpus says so in its output.
  skipped=$(awk '/<testcase /    { notrun = /status="notrun"/; corpus = 0 }
                 /test corpus not found/ { corpus = 1 }
                 /<\/testcase>/  { if (notrun && corpus) n++ }
                 END             { print n + 0 }' "$results")
  echo "test.sh: $skipped tests skipped because ../shared/corpus (the shared test corpus) is absent"
fi
exit "$status"
