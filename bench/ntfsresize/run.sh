#!/usr/bin/env bash
# Shrinking an NTFS volume against ntfsresize on a copy of the same image,
# run for run: each side on a fresh copy made and synced before its clock
# starts (the copy is not timed), the order of the sides swapped every run,
# both ending with their writes on the disk (our resize flushes, ntfsresize
# syncs its device). Prints every run's wall and processor seconds, the
# medians and the median of the run-by-run ratios:
#   bench/ntfsresize/run.sh [RUNS] [large|small]
# large (the default): a fragmented 4 GiB volume of 800 files of 1 to 24 MiB
# (make-image.sh), shrunk by half; small: a 256 MiB volume of 25,000 files of
# 4 KiB in one-cluster holes (make-holes.sh), shrunk to 70 %.
# Builds the bench preset and the image on first use, under build/bench-data.
# With OURS set, that build of bench_ntfs_resize (an older commit's, say:
# OURS=$(bench/before-tree.sh COMMIT bench_ntfs_resize)/bench/ntfsresize/bench_ntfs_resize)
# stands for ours.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
data="$root/build/bench-data"
runs=${1:-5}
case ${2:-large} in
    large) image="$data/ntfsresize4g.img" make="make-image.sh" percent=50 ;;
    small) image="$data/ntfsresize-holes.img" make="make-holes.sh" percent=70 ;;
    *) echo "usage: $0 [RUNS] [large|small]" >&2; exit 2 ;;
esac
mkdir -p "$data"
[ -f "$image" ] || "$root/bench/ntfsresize/$make" "$image"
cmake --preset bench >/dev/null
cmake --build --preset bench -j4 --target bench_ntfs_resize >/dev/null
tool=${OURS:-$root/build/bench/bench/ntfsresize/bench_ntfs_resize}
half=$(( $(stat -c %s "$image") / 512 * percent / 100 ))
work=$(mktemp -d "$data/ntfsresize.XXXXXX")
trap 'rm -rf "$work"' EXIT

timed() {  # COMMAND...: "wall processor" seconds, on a fresh synced copy $work/v.img
    cp --sparse=always "$image" "$work/v.img"
    sync "$work/v.img"
    /usr/bin/time -o "$work/time" -f '%e %U %S' "$@" >/dev/null 2>&1 </dev/null || { echo "failed: $*" >&2; exit 1; }
    awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' "$work/time"
}
ours() { timed "$tool" "$work/v.img" "$half"; }
theirs() { timed sh -c "printf 'y\\n' | ntfsresize --force --no-progress-bar -s $((half * 512)) '$work/v.img'"; }

rows=()
for run in $(seq 1 "$runs"); do
    if [ $((run % 2)) -eq 1 ]; then o=$(ours); t=$(theirs); else t=$(theirs); o=$(ours); fi
    echo "run $run: ours $o, ntfsresize $t (wall s, processor s)"
    rows+=("$o $t")
done
printf '%s\n' "${rows[@]}" | python3 -c '
import statistics, sys
rows = [list(map(float, l.split())) for l in sys.stdin if l.strip()]
med = lambda k: statistics.median(r[k] for r in rows)
print("medians: ours %.2f s wall, %.2f s processor; ntfsresize %.2f s wall, %.2f s processor" % (med(0), med(1), med(2), med(3)))
print("ours over ntfsresize, median of the run-by-run ratios: wall %.2f, processor %.2f" % (
    statistics.median(r[0] / r[2] for r in rows), statistics.median(r[1] / r[3] for r in rows)))'
