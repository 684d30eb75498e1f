#!/usr/bin/env bash
# The FAT32 shrink of 10,000 files (bench_fat_maintenance's
# BM_ShrinkVolumeOf10000Files: a fresh synced copy of the 1 GiB image, the
# resize, an fsync of the image) built from this tree and from an older
# commit, each run its own process, in turn, the order swapped every run.
# A run is one process of each side, its figure the median of the process's
# repetitions. Prints every run's milliseconds, the median of each side, and
# the median of the run-by-run ratios this / before (above 1: this tree is
# slower):
#   bench/fatmaint/run.sh [RUNS] [--before REVISION] [--cpus LIST]
# RUNS: 5 when left out; REVISION: ffef633 (the last commit before the
# resize flushed the disk) when left out; --cpus pins both sides to the same
# processors (taskset). The older commit's files are taken by git archive
# into build/bench-before/COMMIT/bench-tree, this bench/ folder copied over its own,
# and built with its bench preset; no checkout is touched. Both sides use the
# image under build/bench-data/fat-maintenance, made on first use.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
runs=5
before=ffef633
cpus=
while [ $# -gt 0 ]; do
  case $1 in
    --before) before=$2; shift 2 ;;
    --cpus) cpus=$2; shift 2 ;;
    *) runs=$1; shift ;;
  esac
done
[ "$runs" -ge 5 ] || { echo "at least 5 runs" >&2; exit 2; }

cd "$root"
cmake --preset bench >/dev/null
cmake --build --preset bench -j4 --target bench_fat_maintenance >/dev/null
ours="$root/build/bench/bench/fatmaint/bench_fat_maintenance"
commit=$(git -C "$root" rev-parse --short "$before^{commit}")
theirs="$("$root/bench/before-tree.sh" "$before" bench_fat_maintenance)/bench/fatmaint/bench_fat_maintenance"
export VELMARIS_BENCH_DIR="$root/build/bench-data"
pin=()
[ -z "$cpus" ] || pin=(taskset -c "$cpus")

out=$(mktemp)
trap 'rm -f "$out"' EXIT
shrink() {  # PROGRAM: the median milliseconds of the shrinks of one process
  "${pin[@]}" "$1" --benchmark_filter=BM_ShrinkVolumeOf10000Files --benchmark_out="$out" \
    --benchmark_out_format=json >/dev/null 2>&1
  python3 -c 'import json, statistics, sys
r = json.load(open(sys.argv[1]))["benchmarks"]
print(statistics.median(b["real_time"] for b in r if b.get("run_type") == "iteration"))' "$out"
}
a=() b=() ratios=()
for run in $(seq 1 "$runs"); do
  if [ $((run % 2)) -eq 1 ]; then
    x=$(shrink "$ours"); y=$(shrink "$theirs")
  else
    y=$(shrink "$theirs"); x=$(shrink "$ours")
  fi
  a+=("$x") b+=("$y") ratios+=("$(python3 -c "print($x / $y)")")
  printf 'run %d: this %.0f ms, before (%s) %.0f ms, ratio %.3f\n' "$run" "$x" "$commit" "$y" "${ratios[-1]}"
done
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
printf 'median: this %.0f ms, before %.0f ms; median ratio this / before %.3f (min %.3f, max %.3f)\n' \
  "$(median "${a[@]}")" "$(median "${b[@]}")" "$(median "${ratios[@]}")" \
  "$(printf '%s\n' "${ratios[@]}" | sort -g | head -1)" "$(printf '%s\n' "${ratios[@]}" | sort -g | tail -1)"
