#!/usr/bin/env bash
# What the flushes cost an NTFS shrink: the fragmented 4 GiB volume of run.sh
# shrunk by half by this tree's resize and by that of BASE (default ffef633,
# the commit before the resize flushed anything), both built with the bench
# preset's flags, BASE's files taken by git archive into
# build/bench-before/BASE (no checkout touched). Each run shrinks a fresh copy
# with each side, the order swapped every run; each copy is made and synced
# before its side starts, so that a flush pays only for the resize's own
# writes. Each side times the resize alone, and then one `sync` of the copy:
# BASE leaves its writes in the page cache, which the sync puts on the disk,
# so "before + sync" is BASE doing the same work as this tree. Prints every
# run's seconds and ratios, then the medians:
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
src=$("$root/bench/unpack-commit.sh" "$base")
old=$(dirname "$src")
cmake -S "$src" -B "$old/bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=gcc \
    -DCMAKE_CXX_COMPILER=g++ -DVELMARIS_BUILD_TESTS=OFF -DVELMARIS_BUILD_BENCH=ON >/dev/null
cmake --build "$old/bench" -j4 --target bench_ntfs_resize >/dev/null
before="$old/bench/bench/ntfsresize/bench_ntfs_resize"

half=$(( $(stat -c %s "$image") / 512 / 2 ))
work=$(mktemp -d "$data/ntfsflush.XXXXXX")
trap 'rm -rf "$work"' EXIT

shrink() {  # TOOL: "RESIZE_SECONDS SYNC_SECONDS" of a fresh copy
    local start end
    cp --sparse=always "$image" "$work/copy.img"
    sync "$work/copy.img"
    "$1" "$work/copy.img" "$half" >"$work/out" || { echo "a resize failed" >&2; exit 1; }
    start=$(date +%s.%N)
    sync "$work/copy.img"
    end=$(date +%s.%N)
    printf '%s %.3f\n' "$(sed -n 's/^resize done: \([0-9.]*\) s.*/\1/p' "$work/out")" "$(echo "$end - $start" | bc)"
}

b=() bs=() a=() r=() rs=()
flushes=?
for run in $(seq 1 "$runs"); do
    if [ $((run % 2)) -eq 1 ]; then
        read -r bt bsync < <(shrink "$before"); read -r at async < <(shrink "$after")
        flushes=$(sed -n 's/.*, \([0-9]*\) flushes$/\1/p' "$work/out")
    else
        read -r at async < <(shrink "$after"); read -r bt bsync < <(shrink "$before")
    fi
    total=$(echo "$bt + $bsync" | bc)
    b+=("$bt") bs+=("$total") a+=("$at")
    r+=("$(printf '%.3f' "$(echo "scale=4; $at / $bt" | bc)")")
    rs+=("$(printf '%.3f' "$(echo "scale=4; $at / $total" | bc)")")
    echo "run $run: before $base $bt s (+ sync $total s), after $at s (its sync $async s)," \
        "after / before ${r[-1]}, after / (before + sync) ${rs[-1]}"
done
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
echo "median of $runs: before $(median "${b[@]}") s, before + sync $(median "${bs[@]}") s," \
    "after $(median "${a[@]}") s ($flushes flushes); after / before $(median "${r[@]}")," \
    "after / (before + sync) $(median "${rs[@]}")"
