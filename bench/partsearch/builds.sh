#!/usr/bin/env bash
# The search benchmark of bench/partsearch/run.sh (the full search against
# cat in the same process run, 5 times, the medians' ratio) from two builds
# of this tree in turn: the bench preset's, optimised as the program ships,
# and the native preset's, the sanitizers' build, which compiles the
# benchmarks only to keep them building while the engine they link is
# instrumented. Each ROUNDS times, the order swapped every round, pinned to
# CPUS; prints every ratio and each build's median:
#   bench/partsearch/builds.sh [ROUNDS] [--cpus 0]
# Builds both and the image (as run.sh does) on first use.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
rounds=5 cpus=0
while [ $# -gt 0 ]; do
  case $1 in
    --cpus) cpus=$2; shift 2 ;;
    *) rounds=$1; shift ;;
  esac
done
image="$root/build/bench-data/partsearch2g.img"
[ -f "$image.expected" ] || { mkdir -p "$(dirname "$image")"; "$root/bench/partsearch/make-image.sh" "$image"; }
for preset in bench native; do
  (cd "$root" && cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" -j3 --target bench_partsearch >/dev/null)
done
ratio() { taskset -c "$cpus" "$root/build/$1/bench/partsearch/bench_partsearch" "$image" 5 | sed -n 's/^median.*ratio //p'; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
echo "load at start: $(cut -d' ' -f1-3 /proc/loadavg); pinned to $cpus"
declare -A all
for ((round = 0; round < rounds; round++)); do
  order=(bench native)
  ((round % 2)) && order=(native bench)
  line="round $((round + 1)):"
  for preset in "${order[@]}"; do
    r=$(ratio "$preset")
    all[$preset]+="$r "
    line="$line $preset ${r}x"
  done
  echo "$line"
done
echo "load at end: $(cut -d' ' -f1-3 /proc/loadavg)"
for preset in bench native; do
  echo "$preset preset: median $(tr ' ' '\n' <<<"${all[$preset]}" | grep . | median)x the speed of cat (${all[$preset]% })"
done
