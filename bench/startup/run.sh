#!/usr/bin/env bash
# How long the program takes under Wine from the command to its main window,
# beside Wine alone (`wine cmd /c exit`) in the same prefix, both started
# cold (no Wine server running in the prefix, as after a log-in):
#   bench/startup/run.sh [RUNS] [--busy CPUS] [--before REVISION]
# Builds the program in build/bench-win64 (mingw-w64, Release, tests off),
# makes the demo disks (tests/ui/make-demo-disks.sh) under
# build/bench-data/startup on first use, and runs on a virtual display of its
# own. Each run starts each program once, the order swapped every run; the
# main window counts as shown when the screen shows a window of the
# program's caption wider than the splash. Prints each run and the medians,
# and the median of the runs' ratios to Wine alone. With --busy, two busy
# loops run pinned to CPUS (such as 2,3) and so do both sides, as on a
# two-core machine with other work. With --before, the program of an older
# commit (its files taken by git archive into build/bench-before/REVISION,
# no checkout touched) runs in turn as well. RUNS: 5 when left out.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
runs=5 busy= before=
while [ $# -gt 0 ]; do
  case $1 in
    --busy) busy=$2; shift 2 ;;
    --before) before=$2; shift 2 ;;
    *) runs=$1; shift ;;
  esac
done

# shellcheck source=bench/wine-demo.sh
. "$root/bench/wine-demo.sh"
demo_programs "$root" "$before"
exec "$root/tools/with-display" 1280x1024x24 "$root/bench/startup/measure.sh" "$prefix" "$runs" "$busy" \
  "$demo_images" "${names[*]}" "${programs[@]}"
