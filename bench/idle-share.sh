#!/usr/bin/env bash
# How idle some processors are during each phase of a tools/test run: every
# 10 s, the idle share of CPUS since the last sample, tagged with the last
# phase line ("== ...") of the run's output LOG; when the run's output ends
# with its last line ("All builds and tests passed." or "FAILED: ..."), the
# mean idle share of each phase.
#   bench/idle-share.sh CPUS LOG
# e.g. beside a cold run:
#   (CCACHE_DISABLE=1 taskset -c 6,7 tools/test >/tmp/run.log 2>&1 &); bench/idle-share.sh 6,7 /tmp/run.log
set -euo pipefail
cpus=$1 log=$2
counters() {  # "total idle" of the listed processors, in clock ticks
  awk -v list="$cpus" 'BEGIN { n = split(list, c, ","); for (i = 1; i <= n; i++) want["cpu" c[i]] = 1 }
    $1 in want { for (j = 2; j <= NF; j++) t += $j; idle += $5 + $6 }
    END { print t, idle }' /proc/stat
}
samples=$(mktemp)
trap 'rm -f "$samples"' EXIT
read -r t0 i0 < <(counters)
until grep -qE '^(All builds and tests passed\.|FAILED: )' "$log" 2>/dev/null; do
  sleep 10
  read -r t1 i1 < <(counters)
  phase=$(grep '^== [a-z]' "$log" | tail -n 1 || true)
  share=$(( t1 > t0 ? 100 * (i1 - i0) / (t1 - t0) : 0 ))
  echo "$(date +%H:%M:%S) idle $share % ${phase:-(setup)}" | tee -a "$samples"
  t0=$t1 i0=$i1
done
echo "mean idle share per phase:"
awk '{ share = $3; $1 = $2 = $3 = $4 = ""; sub(/^ +/, ""); s[$0] += share; n[$0]++; if (!($0 in seen)) { seen[$0] = 1; order[++k] = $0 } }
     END { for (i = 1; i <= k; i++) printf "  %-24s %3d %% (%d samples)\n", order[i], s[order[i]] / n[order[i]], n[order[i]] }' "$samples"
