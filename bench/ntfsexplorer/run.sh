#!/usr/bin/env bash
# Listing a folder of 100,000 files as the partition explorer does on a click,
# against ntfsls (names only, and -l with sizes and times as the explorer's
# list has them) and fls listing the same folder of the same image, run for
# run in turn (the image stays in the page cache for all three). Prints every
# run's seconds and the medians with their ratios:
#   bench/ntfsexplorer/run.sh [RUNS]
# Builds the bench preset and the image on first use, under build/bench-data.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
data="$root/build/bench-data"
image="$data/ntfsexplorer100k.img"
runs=${1:-5}
mkdir -p "$data"
[ -f "$image" ] || "$root/bench/ntfsexplorer/make-image.sh" "$image"
cmake --preset bench >/dev/null
cmake --build --preset bench -j4 --target bench_ntfs_explorer >/dev/null
tool="$root/build/bench/bench/ntfsexplorer/bench_ntfs_explorer"
record=$(ntfsls -i -p / "$image" | awk '$2 == "Big" { print $1 }')

seconds() {  # COMMAND...: the wall seconds it took
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 </dev/null || { echo "failed: $*" >&2; exit 1; }
    end=$(date +%s.%N)
    echo "$end - $start" | bc
}

"$tool" "$image" Big
ours=() ntfsls=() long=() fls=()
for run in $(seq 1 "$runs"); do
    ours+=("$(seconds "$tool" "$image" Big)")
    ntfsls+=("$(seconds ntfsls -i -p /Big "$image")")
    long+=("$(seconds ntfsls -i -l -p /Big "$image")")
    fls+=("$(seconds fls -o 0 "$image" "$record")")
    echo "run $run: ours ${ours[-1]} s, ntfsls ${ntfsls[-1]} s, ntfsls -l ${long[-1]} s, fls ${fls[-1]} s"
done
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
mo=$(median "${ours[@]}") mn=$(median "${ntfsls[@]}") ml=$(median "${long[@]}") mf=$(median "${fls[@]}")
echo "median: ours $mo s, ntfsls $mn s, ntfsls -l $ml s, fls $mf s"
ratio() { echo "scale=3; $1 / $2" | bc; }
echo "ratio: ours/ntfsls $(ratio "$mo" "$mn"), ours/ntfsls -l $(ratio "$mo" "$ml"), ours/fls $(ratio "$mo" "$mf")"
