#!/usr/bin/env bash
# The copies as users run them: the Windows program under Wine copies the 2 GiB
# disk of the copy benchmarks (Disk Copy) and its 800 MiB NTFS partition (Copy
# Partition) through its wizards, against Wine's own copy /b of the same bytes
# and a flush (bench_wine_copy, WineCopyBench.cpp):
#   bench/winecopy/run.sh [RUNS] [--before REVISION] [--cpus 4,5] [--work DIR]
# Builds the program and the bench in build/bench-win64 (mingw-w64, tests off,
# benchmarks on), makes the disk on first use (build/bench-data/diskcopy, as
# bench/table.py does) and the partition's bytes as a file of their own, and
# runs Wine pinned to the given processors (4,5 when left out) under Xvfb, in a
# prefix of its own. With --before, the program of an older commit (its files
# taken by git archive into build/bench-before/REVISION, no checkout touched)
# runs the same way right after, for a figure before and after. RUNS: 5 when
# left out. --work puts the copies' targets in DIR (such as a folder in
# /dev/shm, where a flush costs nothing: the copies' own work alone, without
# the disk that other work on the machine keeps busy).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
runs=5 before= cpus=4,5 work=
while [ $# -gt 0 ]; do
  case $1 in
    --before) before=$2; shift 2 ;;
    --cpus) cpus=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    *) runs=$1; shift ;;
  esac
done
data="$root/build/bench-data/diskcopy"
source_disk="$data/source.img" partition="$data/partition.bin"
if [ ! -f "$source_disk" ]; then
  mkdir -p "$data"
  "$root/bench/diskcopy/make-disk.sh" "$source_disk"
fi
[ -f "$partition" ] || dd if="$source_disk" of="$partition" bs=1M skip=1 count=800 status=none
work=${work:-$data/wine-work}
mkdir -p "$work"

win="$root/build/bench-win64"
built=$("$root/bench/windows-programs.sh" bench_wine_copy "$before")
mapfile -t programs <<<"$built"
for program in "${programs[@]}"; do
  echo "== $program"
  taskset -c "$cpus" "$root/tools/with-display" 1280x1024x24 "$root/tools/wine-run" "$win/wineprefix" \
    "$win/bench/winecopy/bench_wine_copy.exe" "$runs" "$program" "$source_disk" "$partition" "$work"
done
