#!/usr/bin/env bash
# The page's tests: the WebAssembly core against the native program in
# node, then the page in Chromium (web/tests/). Needs the site
# (scripts/build-web.sh); builds the native program when it is missing and
# installs playwright-core from web/package-lock.json.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -x build/tavrel ] || bash scripts/build.sh --target tavrel
(cd web && npm ci --no-audit --no-fund --loglevel=error)
node --test --test-concurrency=1 web/tests/
