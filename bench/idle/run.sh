#!/usr/bin/env bash
# What the Windows program reads under Wine while its main window waits for
# the user, on the demo disks: the program started cold and left alone once
# its main window shows; over SECONDS of that wait, its read calls are
# counted from /proc/PID/io (rchar: the bytes they took in; syscr: their
# number; every read of the process, Wine's pipes and sockets to its server
# and to the X server among them), then, with strace attached for 5 seconds
# more, its reads of the disk images themselves (pread64 on the images' file
# descriptors).
#   bench/idle/run.sh [SECONDS] [--runs N] [--before REVISION]
# Builds the program in build/bench-win64 (bench/windows-programs.sh), makes
# the demo disks (tests/ui/make-demo-disks.sh) under build/bench-data/startup
# on first use, and runs on a virtual display of its own. With --before, the
# program of an older commit runs in turn, the order swapped every run.
# SECONDS: 10, RUNS: 3 when left out.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=10 runs=3 before=
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --before) before=$2; shift 2 ;;
    *) seconds=$1; shift ;;
  esac
done

# shellcheck source=bench/wine-demo.sh
. "$root/bench/wine-demo.sh"
demo_programs "$root" "$before"
exec "$root/tools/with-display" 1280x1024x24 "$root/bench/idle/measure.sh" "$prefix" "$seconds" "$runs" \
  "$demo_images" "${names[*]}" "${programs[@]}"
