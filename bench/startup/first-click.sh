#!/usr/bin/env bash
# How soon the Windows program answers the user with a large NTFS volume
# beside the demo disks, against the demo disks alone (bench_first_click,
# FirstClickBench.cpp): the first click answered after the start, and the
# return to the main window after a Copy Partition (the listing of every
# disk after it included):
#   bench/startup/first-click.sh [RUNS] [--files N] [--before REVISION] [--cpus 4,5]
# Builds the program and the bench in build/bench-win64 (mingw-w64, tests
# off, benchmarks on), makes the demo disks (build/bench-data/startup) and
# the disk of a 4 GiB NTFS volume of N files (200,000 when left out, 0 a
# fresh volume;
# bench/listing/make-disk.sh, under build/bench-data/listing, as
# bench/table.py's listing jobs make it) on first use, and runs Wine pinned
# to the given processors (4,5 when left out) under Xvfb, in a prefix of its
# own. With --before, the program of an older commit (its files taken by git
# archive into build/bench-before/REVISION, no checkout touched) runs the
# same way right after. RUNS: 5 when left out.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
runs=5 before= cpus=4,5 files=200000
while [ $# -gt 0 ]; do
  case $1 in
    --before) before=$2; shift 2 ;;
    --cpus) cpus=$2; shift 2 ;;
    --files) files=$2; shift 2 ;;
    *) runs=$1; shift ;;
  esac
done
demo="$root/build/bench-data/startup"
[ -f "$demo/mbr.img" ] || "$root/tests/ui/make-demo-disks.sh" "$demo" >/dev/null
listing="$root/build/bench-data/listing"
name=ntfs-$files
[ "$files" -gt 0 ] || name=ntfs-empty
big="$listing/$name.img"
[ -f "$big" ] || "$root/bench/listing/make-disk.sh" ntfs "$files" "$big" "$listing/$name-volume.img"
work="$root/build/bench-data/first-click"
mkdir -p "$work"

win="$root/build/bench-win64"
built=$("$root/bench/windows-programs.sh" bench_first_click "$before")
mapfile -t programs <<<"$built"
for program in "${programs[@]}"; do
  echo "== $program"
  taskset -c "$cpus" "$root/tools/with-display" 1280x1024x24 "$root/tools/wine-run" "$win/wineprefix" \
    "$win/bench/startup/bench_first_click.exe" "$runs" "$program" "$big" "$demo/mbr.img" "$demo/gpt.img" "$work"
done
