#!/usr/bin/env bash
# cp and dd (409,600-byte blocks, as the save reads and writes) of the save
# volume's 1 GiB file into the save target, beside two busy loops on the same
# two processors, in turn, RUNS times: the wall, user and system time of each.
# Neither side flushes; the target is emptied and synced before every run.
#   bench/savefiles/busy-copy.sh [RUNS] [CPUS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
runs=${1:-6}
cpus=${2:-6,7}
source_file="$root/build/bench-data/save/large.bin"
target="$root/build/bench-data/save-target"
mkdir -p "$target"
cat "$source_file" > /dev/null
loops=()
for _ in 1 2; do
  taskset -c "$cpus" sh -c 'while :; do :; done' &
  loops+=($!)
done
trap 'kill "${loops[@]}" 2>/dev/null' EXIT
for _ in $(seq "$runs"); do
  for side in cp dd; do
    rm -rf "${target:?}"/* && sync -f "$target"
    if [ "$side" = cp ]; then
      /usr/bin/time -f "cp  %e s wall, %U s user, %S s system" taskset -c "$cpus" cp "$source_file" "$target/x"
    else
      /usr/bin/time -f "dd  %e s wall, %U s user, %S s system" \
        taskset -c "$cpus" dd if="$source_file" of="$target/x" bs=409600 status=none
    fi
  done
done
