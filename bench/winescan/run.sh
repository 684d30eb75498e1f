#!/usr/bin/env bash
# The NTFS Fast Scan as users run it: the Windows program under Wine and Xvfb
# scans a volume of a disk image (bench_wine_scan, WineScanBench.cpp: from OK
# in the volume chooser to the tree shown) against the native engine's Fast
# Scan of the same volume of the same image, as a whole process
# (bench_fast_scan_volume DISK fast D:):
#   bench/winescan/run.sh [RUNS] [--before REVISION] [--cpus 4,5] [--disks "ticks fastscan"]
# The disks: "ticks", the 100,000 deleted files in folders of 50 of
# tests/ui/make-tick-disk.sh (build/bench-data/ticks/100000.img, as
# bench/ticks/run.sh makes it); "fastscan", the volume of the table's
# fast-scan job (bench/fastscan/make-volume.sh) behind an MBR
# (build/bench-data/winescan/fastscan-disk.img). Both are made on first use.
# Every run scans each disk once with each side, the order of the sides
# rotated every run; everything (Xvfb, Wine's server, the program, the native
# scan) pinned to the same processors. With --before, the program of an older
# commit (bench/windows-programs.sh) is one more side. Prints every run and,
# per disk, the medians and the median of the run-by-run ratios of each
# program's time to the native scan's (1.10: the program takes 10 % longer).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
data="$root/build/bench-data"
win="$root/build/bench-win64"
native="$root/build/bench/bench/fastscan/bench_fast_scan_volume"

disk_of() {  # name -> "image label"
  case $1 in
    ticks) echo "$data/ticks/100000.img Ticks" ;;
    fastscan) echo "$data/winescan/fastscan-disk.img FastScan" ;;
    *) echo "unknown disk $1" >&2; exit 2 ;;
  esac
}

# The turns themselves, on the display and processors the outer call set up:
#   run.sh --turns-inner RUNS DISKS PROGRAM...
turns() {
  local runs=$1 disks=$2
  shift 2
  local programs=("$@") sides=("native" "$@") results
  results=$(mktemp)
  for name in $disks; do
    read -r image label <<<"$(disk_of "$name")"
    for run in $(seq "$runs"); do
      local line="$name run $run:"
      for k in $(seq 0 $((${#sides[@]} - 1))); do
        local side=${sides[$(((k + run) % ${#sides[@]}))]} ms
        if [ "$side" = native ]; then
          local from=$EPOCHREALTIME
          "$native" "$image" fast D: >/dev/null
          ms=$(python3 -c "print(round(($EPOCHREALTIME - $from) * 1000))")
          line+=" native $ms ms;"
          echo "$name native $run $ms" >>"$results"
        else
          local index
          for index in "${!programs[@]}"; do [ "${programs[$index]}" = "$side" ] && break; done
          local out
          out=$("$root/tools/wine-run" "$win/wineprefix" "$win/bench/winescan/bench_wine_scan.exe" "$side" "$image" "$label")
          ms=$(sed -n 's/^scan-ms: \([0-9]*\).*/\1/p' <<<"$out")
          line+=" program$index $ms ms ($(sed -n 's/^scan-ms: [0-9]* //p' <<<"$out"));"
          echo "$name program$index $run $ms" >>"$results"
        fi
      done
      echo "$line load $(cut -d' ' -f1 /proc/loadavg)"
    done
  done
  python3 - "$results" "${programs[@]}" <<'PY'
import collections, statistics, sys
rows = collections.defaultdict(dict)
for line in open(sys.argv[1]):
    disk, side, run, ms = line.split()
    rows[disk].setdefault(side, {})[int(run)] = float(ms)
for disk, sides in rows.items():
    native = sides.pop("native")
    print(f"{disk}: native {statistics.median(native.values()):.0f} ms")
    for side, times in sorted(sides.items()):
        ratios = sorted(times[r] / native[r] for r in times)
        program = sys.argv[2 + int(side[len("program"):])]
        print(f"  {program}: {statistics.median(times.values()):.0f} ms, {statistics.median(ratios):.2f}x native's "
              f"time ({ratios[0]:.2f}-{ratios[-1]:.2f})")
PY
  rm -f "$results"
}
if [ "${1:-}" = --turns-inner ]; then
  shift
  turns "$@"
  exit 0
fi

runs=5 before= cpus=4,5 disks="ticks fastscan"
while [ $# -gt 0 ]; do
  case $1 in
    --before) before=$2; shift 2 ;;
    --cpus) cpus=$2; shift 2 ;;
    --disks) disks=$2; shift 2 ;;
    *) runs=$1; shift ;;
  esac
done

for name in $disks; do
  read -r image _ <<<"$(disk_of "$name")"
  [ -f "$image" ] && continue
  case $name in
    ticks) "$root/tests/ui/make-tick-disk.sh" "$image" 100000 ;;
    fastscan)
      volume="$data/fastscan.img"
      [ -f "$volume" ] || "$root/bench/fastscan/make-volume.sh" "$volume"
      mkdir -p "$(dirname "$image")"
      sectors=$(($(stat -c %s "$volume") / 512))
      truncate -s $(((2048 + sectors) * 512)) "$image.part"
      printf 'label: dos\nstart=2048, size=%d, type=7\n' "$sectors" | sfdisk -q "$image.part"
      dd if="$volume" of="$image.part" bs=1M seek=1 conv=notrunc,sparse status=none
      mv "$image.part" "$image" ;;
  esac
done
(cd "$root" && cmake --preset bench >/dev/null && cmake --build --preset bench -j3 --target bench_fast_scan_volume >/dev/null)
built=$("$root/bench/windows-programs.sh" bench_wine_scan "$before")
mapfile -t programs <<<"$built"
echo "load $(cut -d' ' -f1 /proc/loadavg) at the start; $runs runs, pinned to $cpus; program0 is this tree's"
taskset -c "$cpus" "$root/tools/with-display" 1280x1024x24 "$0" --turns-inner "$runs" "$disks" "${programs[@]}"
