#!/usr/bin/env bash
# The NTFS format of a 4 GiB sparse image against `mkntfs --fast` of the same
# size, in turns, median of RUNS runs each (7 unless given):
#   bench/ntfsformat/run.sh [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
runs=${1:-7}
data="$root/build/bench-data/ntfsformat"
cmake --preset bench >/dev/null
cmake --build --preset bench -j4 --target bench_ntfs_format >/dev/null
"$root/build/bench/bench/ntfsformat/bench_ntfs_format" "$data" "$runs"
rm -rf "$data"
