#!/usr/bin/env bash
# The bench build of an older commit with this bench/ folder in it, for
# `bench/table.py --build` or `--versus`: its files taken by git archive into
# build/bench-before/REVISION-bench (no checkout touched), built with the bench
# preset (only TARGET when given); prints the build tree to pass on.
#   bench/table.py --versus "$(bench/before-tree.sh REVISION)" JOB
#   bench/before-tree.sh REVISION [TARGET]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
commit=$(git -C "$root" rev-parse --short "$1^{commit}")
tree="$root/build/bench-before/$commit-bench"
if [ ! -f "$tree/.unpacked" ]; then
  rm -rf "$tree"
  mkdir -p "$tree"
  git -C "$root" archive "$commit" | tar -x -C "$tree"
  touch "$tree/.unpacked"
fi
rm -rf "$tree/bench"
cp -r "$root/bench" "$tree/bench"
(cd "$tree" && cmake --preset bench >/dev/null && cmake --build --preset bench -j3 ${2:+--target "$2"} >/dev/null)
echo "$tree/build/bench"
