#!/usr/bin/env bash
# How long a tick in the main window takes, on the real program under Wine
# and Xvfb (bench_ticks), for Fast Scan results of 10,000 and 100,000 deleted
# files in folders of 50, each against the reference of a result that holds
# one such folder alone (what a tick costs when the result is no larger than
# what it touches):
#   bench/ticks/run.sh [RUNS] [--before REVISION] [--sizes "10000 100000"]
# Builds the program and the bench in build/bench-win64 (mingw-w64, tests
# off, benchmarks on) and makes the disks on first use, under
# build/bench-data/ticks. With --before, the program of an older commit is
# built as well (its files taken by git archive into
# build/bench-before/REVISION, no checkout touched) and runs in turn with
# this one, the order swapped every run. RUNS: 5 when left out.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
runs=5
before=
sizes="10000 100000"
while [ $# -gt 0 ]; do
  case $1 in
    --before) before=$2; shift 2 ;;
    --sizes) sizes=$2; shift 2 ;;
    *) runs=$1; shift ;;
  esac
done
data="$root/build/bench-data/ticks"
for files in 50 $sizes; do
  [ -f "$data/$files.img" ] || "$root/tests/ui/make-tick-disk.sh" "$data/$files.img" "$files"
done

win="$root/build/bench-win64"
built=$("$root/bench/windows-programs.sh" bench_ticks "$before")
mapfile -t programs <<<"$built"
for files in $sizes; do
  "$root/tools/with-display" 1280x1024x24 "$root/tools/wine-run" "$win/wineprefix" \
    "$win/bench/ticks/bench_ticks.exe" "$runs" "$data/50.img" "$data/$files.img" "${programs[@]}"
done
