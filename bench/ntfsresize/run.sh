#!/usr/bin/env bash
# Shrinking a fragmented 4 GiB NTFS volume by half, against ntfsresize on a
# copy of the same image, run for run (each on a fresh copy; the copy is not
# timed). Prints every run's seconds and the median of each with their ratio:
#   bench/ntfsresize/run.sh [RUNS]
# Builds the bench preset and the image on first use, under build/bench-data.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
data="$root/build/bench-data"
image="$data/ntfsresize4g.img"
runs=${1:-3}
mkdir -p "$data"
[ -f "$image" ] || "$root/bench/ntfsresize/make-image.sh" "$image"
cmake --preset bench >/dev/null
cmake --build --preset bench -j4 --target bench_ntfs_resize >/dev/null
tool="$root/build/bench/bench/ntfsresize/bench_ntfs_resize"
half=$(( $(stat -c %s "$image") / 512 / 2 ))
work=$(mktemp -d "$data/ntfsresize.XXXXXX")
trap 'rm -rf "$work"' EXIT

seconds() {  # COMMAND...: the wall seconds it took
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 </dev/null || { echo "failed: $*" >&2; exit 1; }
    end=$(date +%s.%N)
    echo "$end - $start" | bc
}

ours=() theirs=()
for run in $(seq 1 "$runs"); do
    cp --sparse=always "$image" "$work/a.img"
    ours+=("$(seconds "$tool" "$work/a.img" "$half")")
    cp --sparse=always "$image" "$work/b.img"
    theirs+=("$(seconds sh -c "printf 'y\\n' | ntfsresize --force --no-progress-bar -s $((half * 512)) '$work/b.img'")")
    echo "run $run: ours ${ours[-1]} s, ntfsresize ${theirs[-1]} s"
done
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
mo=$(median "${ours[@]}") mt=$(median "${theirs[@]}")
echo "median: ours $mo s, ntfsresize $mt s, ratio $(echo "scale=3; $mo / $mt" | bc)"
