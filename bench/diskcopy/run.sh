#!/usr/bin/env bash
# A disk copy of a 2 GiB image and a partition copy of 1 GiB of it, each
# beside `dd bs=4M` of the same bytes, in turn in the same run, once into the
# page cache and once with a flush at the end (`dd conv=fsync`); prints every
# run's seconds and the median of the ratios dd / ours (above 1: we are
# faster). Writes into build/bench-data/diskcopy and removes its images after:
#   bench/diskcopy/run.sh [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
runs=${1:-5}
data="$root/build/bench-data/diskcopy"
mkdir -p "$data"
trap 'rm -rf "$data"' EXIT
cmake --preset bench >/dev/null
cmake --build --preset bench -j3 --target bench_disk_copy >/dev/null
bin="$root/build/bench/bench/diskcopy/bench_disk_copy"

source="$data/source.img" target="$data/target.img"
head -c 2G /dev/urandom >"$source"
sfdisk -q "$source" <<'LAYOUT'
label: dos
start=2048, size=2097152, type=7
LAYOUT
cp "$source" "$target"
part_bytes=$((2097152 * 512))

seconds() {  # command...
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
}

compare() {  # name "our command" "dd command"
    local name=$1 ours=$2 reference=$3 ratios=()
    eval "$ours" >/dev/null 2>&1  # warm-up: both files in the page cache
    for _ in $(seq "$runs"); do
        local a b
        a=$(seconds sh -c "$ours")
        b=$(seconds sh -c "$reference")
        ratios+=("$(echo "$b / $a" | bc -l)")
        printf '%-28s ours %6.2f s   dd %6.2f s\n' "$name" "$a" "$b"
    done
    printf '%-28s median dd/ours %.3f\n' "$name" \
        "$(printf '%s\n' "${ratios[@]}" | sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}')"
}

dd_disk="dd if='$source' of='$target' bs=4M conv=notrunc status=none"
dd_part="dd if='$source' of='$target' bs=4M iflag=skip_bytes,count_bytes oflag=seek_bytes skip=1048576 seek=1048576 count=$part_bytes conv=notrunc status=none"
compare "disk, page cache" "'$bin' disk '$source' '$target'" "$dd_disk"
compare "disk, flushed" "'$bin' disk '$source' '$target' flush" "$dd_disk conv=notrunc,fsync"
compare "partition, page cache" "'$bin' partition '$source' '$target' 2048 2097152" "$dd_part"
compare "partition, flushed" "'$bin' partition '$source' '$target' 2048 2097152 flush" "$dd_part conv=notrunc,fsync"
