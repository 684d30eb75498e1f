#!/usr/bin/env bash
# The runs of bench/startup/run.sh, on the display it made:
#   measure.sh PREFIX RUNS BUSY_CPUS "IMAGE;IMAGE" "NAME..." PROGRAM...
set -euo pipefail
prefix=$1 runs=$2 busy=$3 images=$4
read -r -a names <<<"$5"
shift 5
programs=("$@")
# shellcheck source=bench/wine-demo.sh
. "$(dirname "$0")/../wine-demo.sh"
use_wine_disks "$prefix" "$images"

pin=()
loops=()
if [ -n "$busy" ]; then
  pin=(taskset -c "$busy")
  for _ in 1 2; do taskset -c "$busy" sh -c 'while :; do :; done' & loops+=($!); done
fi
cleanup() {
  [ ${#loops[@]} -eq 0 ] || kill "${loops[@]}" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
}
trap cleanup EXIT

now() { date +%s%N; }

# Milliseconds from the command to the main window; the program is then ended.
time_program() {
  cold
  local start end
  start=$(now)
  "${pin[@]}" wine "$1" >/dev/null 2>&1 &
  until main_window_shown; do sleep 0.02; done
  end=$(now)
  cold
  echo $(((end - start) / 1000000))
}

# Milliseconds of Wine alone: a console program that ends at once.
time_wine() {
  cold
  local start end
  start=$(now)
  "${pin[@]}" wine cmd /c exit >/dev/null 2>&1
  end=$(now)
  cold
  echo $(((end - start) / 1000000))
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

declare -A times
sides=("wine" "${names[@]}")
echo "load at start: $(cut -d' ' -f1-3 /proc/loadavg)${busy:+; two busy loops on cpus $busy, both sides pinned there}"
for ((run = 0; run < runs; run++)); do
  order=("${sides[@]}")
  if ((run % 2)); then order=(); for ((i = ${#sides[@]} - 1; i >= 0; i--)); do order+=("${sides[$i]}"); done; fi
  line="run $((run + 1)):"
  for side in "${order[@]}"; do
    if [ "$side" = wine ]; then
      ms=$(time_wine)
    else
      for i in "${!names[@]}"; do [ "${names[$i]}" = "$side" ] && ms=$(time_program "${programs[$i]}"); done
    fi
    times[$side]+="$ms "
    line="$line $side ${ms} ms"
  done
  echo "$line"
done
echo "load at end: $(cut -d' ' -f1-3 /proc/loadavg)"
read -r -a wine <<<"${times[wine]}"
for name in "${names[@]}"; do
  read -r -a ours <<<"${times[$name]}"
  ratios=$(for i in "${!ours[@]}"; do awk -v a="${ours[$i]}" -v b="${wine[$i]}" 'BEGIN { printf "%.3f\n", a / b }'; done)
  printf '%s: median %s ms to the main window; Wine alone median %s ms; ours / Wine alone: median %s (%s to %s)\n' \
    "$name" "$(printf '%s\n' "${ours[@]}" | median)" "$(printf '%s\n' "${wine[@]}" | median)" \
    "$(echo "$ratios" | median)" "$(echo "$ratios" | sort -n | head -1)" "$(echo "$ratios" | sort -n | tail -1)"
done
