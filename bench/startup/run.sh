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

data="$root/build/bench-data/startup"
[ -f "$data/mbr.img" ] || "$root/tests/ui/make-demo-disks.sh" "$data" >/dev/null
win="$root/build/bench-win64"
built=$("$root/bench/windows-programs.sh" VelmarisRecovery "$before")
mapfile -t programs <<<"$built"
names=(this)
[ -z "$before" ] || names+=("$(git -C "$root" rev-parse --short "$before^{commit}")")

prefix="$win/wineprefix-startup"
"$root/tools/wine-run" "$prefix" cmd /c exit >/dev/null 2>&1
exec "$root/tools/with-display" 1280x1024x24 "$root/bench/startup/measure.sh" "$prefix" "$runs" "$busy" \
  "$data/mbr.img;$data/gpt.img" "${names[*]}" "${programs[@]}"
