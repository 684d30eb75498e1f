#!/usr/bin/env bash
# The preview's click-to-picture path for a deleted 2.9 MiB JPEG on an NTFS
# volume, in its two halves:
#   bench/preview/run.sh [RUNS]
# - the extraction natively (bench preset), beside `cp` of the same bytes
#   from the page cache;
# - the GDI+ picture test and paint, which only run under Windows, under Wine
#   (a win64 build with the benchmarks on, in build/bench-win64), beside
#   CopyFileW of the same file in the same process.
# Add the two medians for the whole path. Makes the volume on first use,
# under build/bench-data/preview.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
runs=${1:-9}
data="$root/build/bench-data/preview"
[ -f "$data/volume.img" ] || "$root/bench/preview/make-image.sh" "$data"

cmake --preset bench >/dev/null
cmake --build --preset bench -j4 --target bench_preview_extract >/dev/null
VELMARIS_PREVIEW_BENCH="$data" "$root/build/bench/bench/preview/bench_preview_extract" \
  --benchmark_repetitions="$runs" --benchmark_report_aggregates_only=true

win="$root/build/bench-win64"
cmake -S "$root" -B "$win" -G Ninja --toolchain "$root/cmake/toolchains/mingw-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DVELMARIS_BUILD_TESTS=OFF -DVELMARIS_BUILD_BENCH=ON >/dev/null
cmake --build "$win" -j4 --target bench_picture_decode >/dev/null
"$root/tools/wine-run" "$win/wineprefix" "$win/bench/preview/bench_picture_decode.exe" \
  "Z:${data//\//\\}\\photo.jpg" "$runs"
