#!/usr/bin/env bash
# The partition-table restore of boot-backup.img (bench_table_restore), or
# with --waits that of ebr-backward.img with its pauses and its wait for the
# new volume, this build against the build of an older commit, run for run on
# a fresh copy of the disk each time (the copy is not timed), the order of the
# two swapped every run. Prints every run's milliseconds, each side's median
# and the median of the run-by-run ratios (before / after: below 1 the
# restore costs more than before):
#   bench/tablerestore/run.sh [RUNS] --before REVISION [--waits]
# Builds the bench preset, the older commit's (its files taken by git archive
# into build/bench-before/COMMIT/bench-tree with this bench folder copied in, no
# checkout touched) and the disk on first use, under build/bench-data. The
# copies lie on the build's file system, not in memory: a flush there reaches
# the disk. RUNS: 7 when left out, 5 at least.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
runs=7
before=
waits=
while [ $# -gt 0 ]; do
    case $1 in
        --before) before=$2; shift 2 ;;
        --waits) waits=--waits; shift ;;
        *) runs=$1; shift ;;
    esac
done
[ -n "$before" ] || { echo "usage: $0 [RUNS] --before REVISION [--waits]" >&2; exit 2; }
[ "$runs" -ge 5 ] || { echo "RUNS: 5 at least" >&2; exit 2; }
data="$root/build/bench-data/tablerestore"
disk="$data/partrec/boot-backup.img"
[ -z "$waits" ] || disk="$data/partrec/ebr-backward.img"
[ -f "$disk" ] || VELMARIS_TEST_DATA="$data" "$root/tests/fixtures/partition-recovery-disks.sh" >/dev/null

cmake --preset bench -S "$root" >/dev/null
cmake --build "$root/build/bench" -j4 --target bench_table_restore >/dev/null
after="$root/build/bench/bench/tablerestore/bench_table_restore"
older="$("$root/bench/before-tree.sh" "$before" bench_table_restore)/bench/tablerestore/bench_table_restore"

work=$(mktemp -d "$data/run.XXXXXX")
trap 'rm -rf "$work"' EXIT
once() {  # TOOL: the restore's milliseconds on a fresh copy
    cp --sparse=always "$disk" "$work/disk.img"
    sync "$work/disk.img"
    "$1" "$work/disk.img" $waits
}
mine=() theirs=() ratios=()
for run in $(seq 1 "$runs"); do
    if [ $((run % 2)) -eq 1 ]; then
        a=$(once "$after"); b=$(once "$older")
    else
        b=$(once "$older"); a=$(once "$after")
    fi
    mine+=("$a") theirs+=("$b") ratios+=("$(echo "scale=4; $b / $a" | bc)")
    echo "run $run: after $a ms, before $b ms"
done
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
echo "median: after $(median "${mine[@]}") ms, before $(median "${theirs[@]}") ms," \
    "before / after $(median "${ratios[@]}") (range $(printf '%s\n' "${ratios[@]}" | sort -g | head -1)" \
    "to $(printf '%s\n' "${ratios[@]}" | sort -g | tail -1))"
