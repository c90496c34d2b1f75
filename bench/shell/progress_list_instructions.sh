#!/usr/bin/env bash
# Instructions per row insert of progress_list_bench at row 100 and at row
# 5,000, counted by callgrind over the inserts with the events each posts
# (the bench switches the collection on around each one).
#
#   bench/shell/progress_list_instructions.sh [inserts per load, default 20]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
inserts="${1:-20}"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
QT_QPA_PLATFORM=offscreen valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$out/cg" \
  "$root/build/bin/progress_list_bench" "$inserts" >/dev/null 2>&1
# One dump per load, in order: the warm-up, row 100, row 5000.
mapfile -t totals < <(for f in $(ls "$out"/cg.* | sort -t. -k2 -n); do grep -m1 '^summary:' "$f" | cut -d' ' -f2; done)
few=$((totals[1] / inserts))
many=$((totals[2] / inserts))
awk -v few="$few" -v many="$many" 'BEGIN {
  growth = many / few - 1
  printf "row insert: %d instructions at row 100, %d at row 5000 (%+.1f %%; goal within 10 %%: %s)\n",
         few, many, growth * 100, growth <= 0.10 ? "met" : "NOT MET" }'
