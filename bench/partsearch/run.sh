#!/usr/bin/env bash
# Full lost-partition search of a 2 GiB disk whose table was wiped, beside
# `cat image > /dev/null` (both from the page cache, on one core), and its
# finds beside TestDisk's quick search (`testdisk /cmd IMAGE analyze,search`)
# of the same image:
#   bench/partsearch/run.sh [RUNS]
# Needs Debian's testdisk package (for this comparison only). Builds the
# bench preset and the image on first use, under build/bench-data.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
data="$root/build/bench-data"
image="$data/partsearch2g.img"
mkdir -p "$data"
[ -f "$image.expected" ] || "$root/bench/partsearch/make-image.sh" "$image"
cmake --preset bench >/dev/null
cmake --build --preset bench -j4 --target bench_partsearch >/dev/null
ours=$(taskset -c 0 "$root/build/bench/bench/partsearch/bench_partsearch" "$image" "${1:-5}")
grep -v '^found ' <<<"$ours"

# TestDisk's finds, from its log: the start as cylinder, head and sector of
# the disk's geometry, and the size in sectors.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && testdisk /log /cmd "$image" analyze,search >/dev/null 2>&1)
theirs=$(awk '
    /^Disk .* CHS [0-9]+ [0-9]+ [0-9]+/ { for (i = 1; i <= NF; ++i) if ($i == "CHS") { heads = $(i + 2); spt = $(i + 3) } }
    /^search_part/ { on = 1; next }
    /^interface_write/ { on = 0 }
    on && /^     [A-Za-z]/ {
        n = 0
        for (i = 1; i <= NF; ++i) if ($i ~ /^[0-9]+$/) num[++n] = $i
        if (n >= 7) print (num[n - 6] * heads + num[n - 5]) * spt + num[n - 4] - 1, num[n]
    }' "$work/testdisk.log" | sort -n -u)

printf '%-10s %-9s %-6s %-8s %-8s\n' first sectors fs search testdisk
status=0
while read -r start sectors fs; do
    mine=no their=no
    grep -q "^found $start $sectors " <<<"$ours" && mine=yes
    grep -q "^$start $sectors\$" <<<"$theirs" && their=yes
    printf '%-10s %-9s %-6s %-8s %-8s\n' "$start" "$sectors" "$fs" "$mine" "$their"
    if [ "$their" = yes ] && [ "$mine" = no ]; then status=1; fi
done <"$image.expected"
# Anything TestDisk found that the table did not hold.
while read -r start sectors; do
    grep -q "^$start $sectors " "$image.expected" && continue
    mine=no
    grep -q "^found $start $sectors " <<<"$ours" && mine=yes
    printf '%-10s %-9s %-6s %-8s %-8s\n' "$start" "$sectors" "?" "$mine" yes
    [ "$mine" = yes ] || status=1
done <<<"$theirs"
# Anything the search found that the table did not hold.
while read -r _ start sectors fs _; do
    grep -q "^$start $sectors " "$image.expected" && continue
    grep -q "^$start $sectors\$" <<<"$theirs" && continue
    printf '%-10s %-9s %-6s %-8s %-8s\n' "$start" "$sectors" "$fs" yes no
done < <(grep '^found ' <<<"$ours")
grep -q '^found 63 ' <<<"$ours" || status=1
exit $status
