#!/usr/bin/env bash
# One native test program's tests, from this tree's build and from another
# tree's (an older commit's), run in turn on the same processors, the order of
# the two sides swapped from one run to the next; prints each run's wall and
# processor time (user + system, children included) and the medians, and the
# median of the run-by-run ratios of processor time (older over this tree:
# above 1, this tree costs less).
#   bench/suite-time.sh OLDER_TREE PROGRAM FILTER [RUNS] [CPUS]
# PROGRAM is the test program's path under build/native, e.g.
# tests/fs/ntfs/ntfs_resize_tests; both sides read this tree's fixtures
# (ctest --preset native made them).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
older=$(cd "$1" && pwd) program=$2 filter=$3 runs=${4:-5} cpus=${5:-2,3}
export TZ=UTC VELMARIS_TEST_DATA=$root/build/native/test-data VELMARIS_SOURCE_DIR=$root \
  VELMARIS_WINDOWS_IMAGES=$root/tests/fixtures/windows
times=$(mktemp)
trap 'rm -f "$times"' EXIT
one() {  # tree -> "wall cpu"
  /usr/bin/time -o "$times" -f '%e %U %S' taskset -c "$cpus" "$1/build/native/$program" \
    --gtest_filter="$filter" --gtest_brief=1 >/dev/null 2>&1
  awk '{ printf "%.2f %.2f\n", $1, $2 + $3 }' "$times"
}
results=()
for i in $(seq "$runs"); do
  if [ $((i % 2)) -eq 1 ]; then new=$(one "$root"); old=$(one "$older")
  else old=$(one "$older"); new=$(one "$root"); fi
  echo "run $i: this tree $new, older $old (wall s, processor s)"
  results+=("$new $old")
done
printf '%s\n' "${results[@]}" | python3 -c '
import statistics, sys
rows = [list(map(float, l.split())) for l in sys.stdin if l.strip()]
med = lambda k: statistics.median(r[k] for r in rows)
print("medians: this tree %.2f s wall, %.2f s processor; older %.2f s wall, %.2f s processor" % (med(0), med(1), med(2), med(3)))
print("processor time, older over this tree: %.2f (median of the run-by-run ratios)" % statistics.median(r[3] / r[1] for r in rows))'
