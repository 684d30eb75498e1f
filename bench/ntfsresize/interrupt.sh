#!/usr/bin/env bash
# NTFS resizes stopped halfway, as a killed process leaves them: how often does
# the volume still mount with every file equal? Two resizes of the fixture
# volume with attribute lists (tests/fixtures/make_ntfs_resize_volumes.sh,
# listed.img, 32 MiB): a shrink to 14 MiB, which moves the 1,500-run file and
# the MFT mirror, and the grow of that result back to 32 MiB. Each is stopped
# just before its n-th disk write (the process ends there, exit code 3), for
# every n from 0 to its last write, or for STOPS random n of each:
#   bench/ntfsresize/interrupt.sh [STOPS]
# A stopped volume counts as sound when the library mounts it, ntfsinfo opens
# it, and ntfscat reads every file with the SHA-256 it had when it was written;
# ntfsfix -n finding nothing to fix is counted beside it. Builds the bench
# preset and the fixture on first use, under build/bench-data.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
data="$root/build/bench-data"
stops=${1:-all}
mkdir -p "$data"
[ -f "$data/ntfs-resize/listed.img" ] ||
    VELMARIS_TEST_DATA="$data" "$root/tests/fixtures/make_ntfs_resize_volumes.sh" >/dev/null
cmake --preset bench >/dev/null
cmake --build --preset bench -j3 --target bench_ntfs_resize_interrupt >/dev/null
tool="$root/build/bench/bench/ntfsresize/bench_ntfs_resize_interrupt"
fixture="$data/ntfs-resize/listed.img"
hashes="$data/ntfs-resize/listed.sha256"
work=$(mktemp -d "$data/interrupt.XXXXXX")
trap 'rm -rf "$work"' EXIT

total_sectors() { od -An -t u8 -j 40 -N 8 "$1" | tr -d ' '; }

# sound IMAGE: 0 when it mounts with every file equal; prints "clean" when
# ntfsfix -n also finds nothing to fix.
sound() {
    local image=$1 cut="$work/cut.img" path hash
    "$tool" mount "$image" >/dev/null || return 1
    dd if="$image" of="$cut" bs=512 count=$(($(total_sectors "$image") + 1)) status=none
    # The tools are forced: a volume marked for a check is judged all the same.
    ntfsinfo -f -m "$cut" >/dev/null 2>&1 || return 1
    while IFS=$'\t' read -r hash path; do
        [ "$(ntfscat -f "$cut" "$path" 2>/dev/null | sha256sum | cut -c1-64)" = "$hash" ] || return 1
    done <"$hashes"
    ntfsfix -n "$cut" 2>&1 | grep -q "was processed successfully" && echo clean
    return 0
}

# sweep NAME START NEW_SECTORS: stops the resize of START at each chosen write.
sweep() {
    local name=$1 start=$2 sectors=$3 writes points n good=0 clean=0 count=0 bad=""
    cp "$start" "$work/full.img"
    writes=$("$tool" resize "$work/full.img" "$sectors" | sed -n 's/^writes: //p')
    if [ "$stops" = all ]; then points=$(seq 0 "$writes"); else points=$(shuf -i 0-"$writes" -n "$stops" | sort -n); fi
    for n in $points; do
        cp "$start" "$work/stopped.img"
        "$tool" resize "$work/stopped.img" "$sectors" "$n" >/dev/null 2>&1 || true
        count=$((count + 1))
        if verdict=$(sound "$work/stopped.img"); then
            good=$((good + 1))
            [ "$verdict" = clean ] && clean=$((clean + 1))
        else
            bad="$bad $n"
        fi
    done
    echo "$name: $writes writes; stopped $count times: $good mount with every file equal ($clean also ntfsfix-clean)${bad:+; not at write$bad}"
}

sweep "shrink 32 MiB -> 14 MiB" "$fixture" $((14 * 2048))
cp "$work/full.img" "$work/small.img"
sweep "grow 14 MiB -> 32 MiB" "$work/small.img" $((32 * 2048))
