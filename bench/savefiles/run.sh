#!/usr/bin/env bash
# Save Files of 10,000 small deleted NTFS files after a Fast Scan, beside
# `cp -r` of the same files, in turn, writing into build/bench-data:
#   bench/savefiles/run.sh [RUNS]
# Builds the bench preset and the volume (make_ntfs_small_files.sh) on first use.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
data="$root/build/bench-data"
mkdir -p "$data"
[ -f "$data/ntfs-small.img" ] || "$(dirname "$0")/make_ntfs_small_files.sh" "$data"
cmake --preset bench >/dev/null
cmake --build --preset bench -j4 --target bench_save_ntfs >/dev/null
exec "$root/build/bench/bench/savefiles/bench_save_ntfs" "$data/ntfs-small.img" "$data/ntfs-small" \
  "$data/save-target" "${1:-5}"
