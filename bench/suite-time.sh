#!/usr/bin/env bash
# One native test program's tests, from this tree's build and from another
# tree's (an older commit's), run in turn (bench/alternate.sh).
#   bench/suite-time.sh OLDER_TREE PROGRAM FILTER [RUNS] [CPUS]
# PROGRAM is the test program's path under build/native (or under the build
# SUITE_BUILD names, e.g. native-tsan), e.g. tests/fs/ntfs/ntfs_resize_tests;
# both sides read this tree's fixtures (ctest --preset native made them).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
older=$(cd "$1" && pwd) program=$2 filter=$3 runs=${4:-5} cpus=${5:-2,3}
export ROOT=$root OLDER=$older PROGRAM=$program FILTER=$filter BUILD=${SUITE_BUILD:-native} PATH="/usr/bin:/bin:$PATH" TZ=UTC \
  VELMARIS_TEST_DATA=$root/build/native/test-data VELMARIS_SOURCE_DIR=$root \
  VELMARIS_WINDOWS_IMAGES=$root/tests/fixtures/windows
# shellcheck disable=SC2016
exec "$root/bench/alternate.sh" "$runs" "$cpus" \
  sh -c 'cd "$1/build/$BUILD/$(dirname "$PROGRAM")" && exec "./$(basename "$PROGRAM")" --gtest_filter="$FILTER" --gtest_brief=1' run
