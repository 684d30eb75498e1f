#!/usr/bin/env bash
# The bench build of an older commit with this bench/ folder in it, for
# `bench/table.py --build` or `--versus`: its files (bench/unpack-commit.sh,
# into build/bench-before/COMMIT/bench-tree), built with the bench preset (only
# TARGET when given); prints the build tree to pass on.
#   bench/table.py --versus "$(bench/before-tree.sh REVISION)" JOB
#   bench/before-tree.sh REVISION [TARGET]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tree=$("$root/bench/unpack-commit.sh" "$1" bench-tree)
rm -rf "$tree/bench"
cp -r "$root/bench" "$tree/bench"
(cd "$tree" && cmake --preset bench >/dev/null && cmake --build --preset bench -j3 ${2:+--target "$2"} >/dev/null)
echo "$tree/build/bench"
