#!/usr/bin/env bash
# One fixture script, this tree's and another tree's (an older commit's), each
# making its files afresh in a temporary folder, run in turn
# (bench/alternate.sh).
#   bench/fixture-time.sh OLDER_TREE SCRIPT [RUNS] [CPUS]
# SCRIPT is the script's path in the trees, e.g.
# tests/fixtures/partition-recovery-disks.sh (one that needs no other fixture).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
older=$(cd "$1" && pwd) script=$2 runs=${3:-5} cpus=${4:-2,3}
export ROOT=$root OLDER=$older SCRIPT=$script PATH="/usr/bin:/bin:$PATH" TZ=UTC \
  VELMARIS_WINDOWS_IMAGES=$root/tests/fixtures/windows
# shellcheck disable=SC2016
exec "$root/bench/alternate.sh" "$runs" "$cpus" \
  sh -c 'out=$(mktemp -d) && VELMARIS_TEST_DATA=$out VELMARIS_SOURCE_DIR=$1 "$1/$SCRIPT"; status=$?; rm -rf "$out"; exit $status' run
