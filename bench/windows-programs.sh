#!/usr/bin/env bash
# The Windows program for the benchmarks run under Wine: this tree's, built in
# build/bench-win64 (mingw-w64, Release, tests off) with the bench target
# given, and with a REVISION that of an older commit too (its files unpacked
# by bench/unpack-commit.sh, built beside them in build/bench-before). Prints
# the programs, one path a line, this tree's first.
#   bench/windows-programs.sh BENCH_TARGET [REVISION]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
target=$1 before=${2:-}
toolchain=cmake/toolchains/mingw-x86_64.cmake
win="$root/build/bench-win64"
cmake -S "$root" -B "$win" -G Ninja --toolchain "$root/$toolchain" \
  -DCMAKE_BUILD_TYPE=Release -DVELMARIS_BUILD_TESTS=OFF -DVELMARIS_BUILD_BENCH=ON >/dev/null
cmake --build "$win" -j3 --target VelmarisRecovery "$target" >/dev/null
echo "$win/app/VelmarisRecovery.exe"
[ -n "$before" ] || exit 0
src=$("$root/bench/unpack-commit.sh" "$before")
old=$(dirname "$src")
cmake -S "$src" -B "$old/win" -G Ninja --toolchain "$src/$toolchain" \
  -DCMAKE_BUILD_TYPE=Release -DVELMARIS_BUILD_TESTS=OFF >/dev/null
cmake --build "$old/win" -j3 --target VelmarisRecovery >/dev/null
echo "$old/win/app/VelmarisRecovery.exe"
