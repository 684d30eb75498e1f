#!/usr/bin/env bash
# Deep scan of a 2 GiB image with every type chosen, beside `cat image >
# /dev/null`, both from the page cache, on one core:
#   bench/deepscan_worker/run.sh [RUNS] [media|filler|small]
# media (the default): real files of 17 types laid one after another, as a
#   well-used disk holds them (make_media_image.py);
# filler: the test samples among random and zero filler, as the tests' images;
# small: 512 MiB of the test samples packed one after another (many small files).
# Builds the bench preset and the image on first use, under build/bench-data.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
data="$root/build/bench-data"
mkdir -p "$data"
export VELMARIS_TEST_DATA="$data"
kind=${2:-media}
[ -f "$data/deepscan/manifest.txt" ] || python3 "$root/tests/fixtures/deepscan_samples.py"
case $kind in
  media)
    image="$data/media2g.img"
    [ -f "$image" ] || python3 "$(dirname "$0")/make_media_image.py" "$image" 2048 ;;
  filler)
    image="$data/deepscan2g.img"
    [ -f "$image" ] || python3 "$root/tests/fixtures/deepscan_images.py" raw "$data/deepscan2g" 2048 ;;
  small)
    image="$data/small512.img"
    [ -f "$image" ] || python3 "$(dirname "$0")/make_media_image.py" --samples "$data/deepscan" "$image" 512 ;;
  *) echo "unknown image kind: $kind" >&2; exit 2 ;;
esac
cmake --preset bench >/dev/null
cmake --build --preset bench -j4 --target bench_deepscan_worker >/dev/null
exec taskset -c 0 "$root/build/bench/bench/deepscan_worker/bench_deepscan_worker" "$image" "${1:-5}"
