#!/usr/bin/env bash
# What the flushes cost an NTFS shrink: the fragmented 4 GiB volume of run.sh
# shrunk by half by this tree's resize and by that of BASE (default ffef633,
# the commit before the resize flushed anything), both built with the bench
# preset's flags, BASE's files taken by git archive into
# build/bench-before/BASE (no checkout touched). Each run shrinks a fresh copy
# with each side, the order swapped every run; each copy is made and synced
# before its side starts, so that a flush pays only for the resize's own
# writes, and each side times the resize alone. Prints every run's seconds
# and ratio, then the medians:
#   bench/ntfsresize/flushes.sh [RUNS] [BASE]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
data="$root/build/bench-data"
image="$data/ntfsresize4g.img"
runs=${1:-5}
base=$(git -C "$root" rev-parse --short "${2:-ffef633}^{commit}")
mkdir -p "$data"
[ -f "$image" ] || "$root/bench/ntfsresize/make-image.sh" "$image"

cmake --preset bench >/dev/null
cmake --build --preset bench -j4 --target bench_ntfs_resize >/dev/null
after="$root/build/bench/bench/ntfsresize/bench_ntfs_resize"
old="$root/build/bench-before/$base"
if [ ! -d "$old/src" ]; then
    mkdir -p "$old/src"
    git -C "$root" archive "$base" | tar -x -C "$old/src"
fi
cmake -S "$old/src" -B "$old/bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=gcc \
    -DCMAKE_CXX_COMPILER=g++ -DVELMARIS_BUILD_TESTS=OFF -DVELMARIS_BUILD_BENCH=ON >/dev/null
cmake --build "$old/bench" -j4 --target bench_ntfs_resize >/dev/null
before="$old/bench/bench/ntfsresize/bench_ntfs_resize"

half=$(( $(stat -c %s "$image") / 512 / 2 ))
work=$(mktemp -d "$data/ntfsflush.XXXXXX")
trap 'rm -rf "$work"' EXIT

shrink() {  # TOOL: the seconds its resize of a fresh copy took
    cp --sparse=always "$image" "$work/copy.img"
    sync "$work/copy.img"
    "$1" "$work/copy.img" "$half" | sed -n 's/^resize done: \([0-9.]*\) s.*/\1/p'
}

b=() a=() r=()
for run in $(seq 1 "$runs"); do
    if [ $((run % 2)) -eq 1 ]; then
        b+=("$(shrink "$before")"); a+=("$(shrink "$after")")
    else
        a+=("$(shrink "$after")"); b+=("$(shrink "$before")")
    fi
    [ -n "${a[-1]}" ] && [ -n "${b[-1]}" ] || { echo "a resize failed" >&2; exit 1; }
    r+=("$(echo "scale=4; ${a[-1]} / ${b[-1]}" | bc)")
    echo "run $run: before $base ${b[-1]} s, after ${a[-1]} s, after / before ${r[-1]}"
done
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
echo "median of $runs: before $(median "${b[@]}") s, after $(median "${a[@]}") s, after / before $(median "${r[@]}")"
