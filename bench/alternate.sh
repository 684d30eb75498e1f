#!/usr/bin/env bash
# Runs one piece of work from this tree and from an older tree in turn, the
# order of the two sides swapped from one run to the next, on the same
# processors; prints each run's wall and processor time (user + system,
# children included), the medians, and the median of the run-by-run ratios of
# processor time (older over this tree: above 1, this tree costs less).
#   bench/alternate.sh RUNS CPUS COMMAND...
# COMMAND is run as `COMMAND TREE` for each side's tree (this one: $ROOT, the
# older: $OLDER, both exported by the caller).
set -euo pipefail
runs=$1 cpus=$2
shift 2
times=$(mktemp)
trap 'rm -f "$times"' EXIT
one() {  # tree -> "wall cpu"
  /usr/bin/time -o "$times" -f '%e %U %S' taskset -c "$cpus" "$@" >/dev/null 2>&1
  awk '{ printf "%.2f %.2f\n", $1, $2 + $3 }' "$times"
}
results=()
for i in $(seq "$runs"); do
  if [ $((i % 2)) -eq 1 ]; then new=$(one "$@" "$ROOT"); old=$(one "$@" "$OLDER")
  else old=$(one "$@" "$OLDER"); new=$(one "$@" "$ROOT"); fi
  echo "run $i: this tree $new, older $old (wall s, processor s)"
  results+=("$new $old")
done
printf '%s\n' "${results[@]}" | python3 -c '
import statistics, sys
rows = [list(map(float, l.split())) for l in sys.stdin if l.strip()]
med = lambda k: statistics.median(r[k] for r in rows)
print("medians: this tree %.2f s wall, %.2f s processor; older %.2f s wall, %.2f s processor" % (med(0), med(1), med(2), med(3)))
print("processor time, older over this tree: %.2f (median of the run-by-run ratios)" % statistics.median(r[3] / r[1] for r in rows))'
