#!/usr/bin/env bash
# The files of an older commit for the benchmarks that build it beside this
# tree: taken by git archive into build/bench-before/COMMIT/NAME (src when
# left out) once, no checkout touched; an unpacking cut short is done again.
# Prints the folder.
#   bench/unpack-commit.sh REVISION [NAME]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
commit=$(git -C "$root" rev-parse --short "$1^{commit}")
tree="$root/build/bench-before/$commit/${2:-src}"
if [ ! -f "$tree/.unpacked" ]; then
  rm -rf "$tree"
  mkdir -p "$tree"
  git -C "$root" archive "$commit" | tar -x -C "$tree"
  touch "$tree/.unpacked"
fi
echo "$tree"
