#!/usr/bin/env bash
# The runs of bench/idle/run.sh, on the display it made:
#   measure.sh PREFIX SECONDS RUNS "IMAGE;IMAGE" "NAME..." PROGRAM...
set -euo pipefail
prefix=$1 seconds=$2 runs=$3 images=$4
read -r -a names <<<"$5"
shift 5
programs=("$@")
# shellcheck source=bench/wine-demo.sh
. "$(dirname "$0")/../wine-demo.sh"
use_wine_disks "$prefix" "$images"
trap cold EXIT
io() { awk -v key="$2:" '$1 == key { print $2 }' "/proc/$1/io"; }

# One program: "RCHAR_PER_S SYSCR_PER_S IMAGE_READS OPEN_IMAGES".
measure() {
  cold
  wine "$1" >/dev/null 2>&1 &
  local waited=0
  until main_window_shown; do
    sleep 0.1
    waited=$((waited + 1))
    [ "$waited" -lt 3000 ] || { echo "no main window" >&2; exit 1; }
  done
  local pid
  pid=$(pgrep -n '^VelmarisRecove')
  sleep 2  # what the window does once it stands (its first repaint, the panel's first layout)
  local chars0 calls0 chars1 calls1 fds trace
  chars0=$(io "$pid" rchar) calls0=$(io "$pid" syscr)
  sleep "$seconds"
  chars1=$(io "$pid" rchar) calls1=$(io "$pid" syscr)
  fds=$(for fd in /proc/"$pid"/fd/*; do
    target=$(readlink "$fd" || true)
    for image in "${images[@]}"; do [ "$target" = "$image" ] && echo "${fd##*/}"; done
  done | paste -sd'|')
  trace=$(mktemp)
  local tasks=()
  for task in /proc/"$pid"/task/*; do tasks+=(-p "${task##*/}"); done
  timeout 5 strace -f -qq "${tasks[@]}" -e trace=pread64 -o "$trace" || true
  local reads=0
  [ -z "$fds" ] || reads=$(grep -cE "pread64\(($fds)," "$trace" || true)
  rm -f "$trace"
  cold
  local open=0
  [ -z "$fds" ] || open=$(tr '|' '\n' <<<"$fds" | wc -l)
  echo "$(((chars1 - chars0) / seconds)) $(((calls1 - calls0) / seconds)) $reads $open"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

declare -A chars calls reads
echo "load at start: $(cut -d' ' -f1-3 /proc/loadavg); ${seconds} s of the main window waiting, then 5 s under strace"
for ((run = 0; run < runs; run++)); do
  order=("${!names[@]}")
  if ((run % 2)); then order=(); for ((i = ${#names[@]} - 1; i >= 0; i--)); do order+=("$i"); done; fi
  line="run $((run + 1)):"
  for i in "${order[@]}"; do
    read -r c s r o <<<"$(measure "${programs[$i]}")"
    chars[$i]+="$c " calls[$i]+="$s " reads[$i]+="$r "
    line="$line ${names[$i]} $c bytes/s in $s reads/s, $r reads of the $o open image files;"
  done
  echo "$line"
done
echo "load at end: $(cut -d' ' -f1-3 /proc/loadavg)"
for i in "${!names[@]}"; do
  printf '%s: median %s bytes/s read in %s read calls/s; image reads in 5 s: %s\n' "${names[$i]}" \
    "$(tr ' ' '\n' <<<"${chars[$i]}" | grep . | median)" "$(tr ' ' '\n' <<<"${calls[$i]}" | grep . | median)" \
    "${reads[$i]}"
done
