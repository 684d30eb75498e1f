#!/usr/bin/env bash
# Deep scan of a 2 GiB image with every type chosen, beside `cat image >
# /dev/null`, both from the page cache, on one core:
#   bench/deepscan_worker/run.sh [RUNS]
# Builds the bench preset and the image (samples among random and zero
# filler, as the tests' images) on first use, under build/bench-data.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
data="$root/build/bench-data"
mkdir -p "$data"
export VELMARIS_TEST_DATA="$data"
[ -f "$data/deepscan/manifest.txt" ] || python3 "$root/tests/fixtures/deepscan_samples.py"
[ -f "$data/deepscan2g.img" ] || python3 "$root/tests/fixtures/deepscan_images.py" raw "$data/deepscan2g" 2048
cmake --preset bench >/dev/null
cmake --build --preset bench -j4 --target bench_deepscan_worker >/dev/null
exec taskset -c 0 "$root/build/bench/bench/deepscan_worker/bench_deepscan_worker" "$data/deepscan2g.img" "${1:-5}"
