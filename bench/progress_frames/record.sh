#!/usr/bin/env bash
# The Operation Progress dialog on the screen, frame by frame, under busy
# processors: a Fast Scan of a volume of 100,000 deleted files, then a save
# of 2,500 of them (the window test TickTest.ASaveOfAGroupShowsItsProgressWhole
# on the 100,000-file tick disk), each run on a pair of processors that three
# busy loops keep busy, the virtual screen recorded at 20 frames a second by
# ffmpeg on a processor of its own. Prints, per pair, the test's own verdicts
# and how many recorded frames show the dialog and how many of those show its
# log without any text (a white box beside the bars).
#   bench/progress_frames/record.sh [RUNS [RECORDER_CPU PAIR...]]
#   (default: 3 runs on each of the pairs 2,3 4,5 0,1; the recorder on 6)
# Needs the win64 build with its window tests (cmake --build --preset win64)
# and ffmpeg; the disk is made once into build/bench-data/ticks/100000.img.
# Pictures of frames with a blank log are kept in build/bench-data/progress-frames.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
runs=${1:-3}; recorder=${2:-6}
shift $(( $# > 2 ? 2 : $# ))
pairs=("$@"); [ ${#pairs[@]} -gt 0 ] || pairs=(2,3 4,5 0,1)
win="$root/build/win64" data="$root/build/bench-data"
program=ticks_ui_tests
[ -f "$win/tests/ui/$program.exe" ] || { echo "record.sh: no $program.exe: build the win64 preset" >&2; exit 1; }
disk="$data/ticks/100000.img"
[ -f "$disk" ] || "$root/tests/ui/make-tick-disk.sh" "$disk" 100000
# The window test reads its disk as ticks/ticks.img of its test data.
testdata="$data/progress-frames/test-data"
mkdir -p "$testdata/ticks"
ln -sf "$disk" "$testdata/ticks/ticks.img"
pictures="$data/progress-frames"
counter="$data/progress-frames/blank_logs"
g++ -O2 -std=c++17 -o "$counter" "$root/bench/progress_frames/blank_logs.cpp"
export VELMARIS_TEST_DATA="$testdata" VELMARIS_SOURCE_DIR="$root" \
  VELMARIS_WINDOWS_IMAGES="$root/tests/fixtures/windows"
for cpus in "${pairs[@]}"; do
  work=$(mktemp -d)
  loops=()
  for _ in 1 2 3; do taskset -c "$cpus" sh -c 'while :; do :; done' & loops+=($!); done
  VELMARIS_ARTIFACTS_UNIX="$work" taskset -c "$cpus" "$root/tools/with-display" 1280x1024x24 bash -c '
    taskset -c "$1" ffmpeg -hide_banner -loglevel error -y -f x11grab -framerate 20 -video_size 1280x1024 \
      -i "$DISPLAY" -c:v libx264 -preset ultrafast -qp 0 "$2/screen.mkv" &
    recording=$!
    "$3/tools/wine-run" "$4/wineprefixes/$5-on-${6//,/-}" --from "$4/wineprefix-base" "$4/tests/ui/$5.exe" \
      --gtest_brief=1 --gtest_filter=TickTest.ASaveOfAGroupShowsItsProgressWhole --gtest_repeat="$7" >"$2/output.txt" 2>&1 || true
    kill -INT "$recording"; wait "$recording" || true' _ "$recorder" "$work" "$root" "$win" "$program" "$cpus" "$runs"
  kill "${loops[@]}" 2>/dev/null || true
  failed=$(tr -d '\r' <"$work/output.txt" | grep -c '^\[  FAILED  \] TickTest.*ms)$' || true)
  counts=$(ffmpeg -hide_banner -loglevel error -i "$work/screen.mkv" -f rawvideo -pix_fmt rgb24 - |
           "$counter" 1280 1024 "$pictures")
  echo "processors $cpus: $runs runs, $failed failed; $counts"
  tr -d '\r' <"$work/output.txt" | grep '^  frame [0-9]*: ' | sort | uniq -c || true
  rm -rf "$work"
done
