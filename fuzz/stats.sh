#!/usr/bin/env bash
# One line of figures from a target's last run: executions, coverage
# (edges and features), corpus size and time, read from its log.
# Usage: fuzz/stats.sh TARGET
set -euo pipefail
cd "$(dirname "$0")/.."
log=build-fuzz/logs/$1.log
[ -f "$log" ] || { echo "$1: no log"; exit 0; }
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
seconds=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -n 1)
last=$(grep -E '^#[0-9]+' "$log" | tail -n 1 || true)
edges=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
features=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
corpus=$(sed -n 's/.* corp: \([0-9]*\/[0-9a-zA-Z]*\).*/\1/p' <<<"$last")
printf '%-9s runs %-10s edges %-6s features %-7s corpus %-12s seconds %s\n' \
  "$1" "${runs:-?}" "${edges:-?}" "${features:-?}" "${corpus:-?}" "${seconds:-?}"
