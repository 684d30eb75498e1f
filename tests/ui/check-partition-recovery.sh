#!/bin/bash
# Reads the disks that the Partition Recovery window suite wrote back
# (ARTIFACTS/partition-recovery/<disk>-written.img) with independent tools
# (the damaged disks through check-recovered-disk.sh):
# the MBR's entries as sfdisk --dump shows them (start, size, type) equal the
# table saved before it was wiped, sgdisk -v finds the GPT clean with the
# partitions it had, and fls lists each volume as it did when it was made.
# The written disks are removed once read.
set -euo pipefail
made="$VELMARIS_TEST_DATA/partrec"
written="${1:?artifact folder}/partition-recovery"
status=0

fail() {
    echo "FAIL: $*" >&2
    status=1
}

entries() {  # sfdisk --dump's partition lines, without device names and blanks
    grep ' : start=' | sed 's/^.* : //; s/ //g'
}

check_fls() {  # disk image starts...
    local disk=$1 image=$2
    shift 2
    for start in "$@"; do
        if ! diff <(fls -r -o "$start" "$image") "$made/$disk-$start.fls" >/dev/null; then
            fail "$disk: fls at $start differs from the volume as made"
        fi
    done
}

mbr="$written/mbr-written.img"
if [ -f "$mbr" ]; then
    if [ "$(sfdisk --dump "$mbr" | entries)" != "$(entries <"$made/mbr.dump")" ]; then
        fail "mbr: the written table differs from the original"
        sfdisk --dump "$mbr" >&2
    fi
    check_fls mbr "$mbr" 2048 18432 88064 98304
    rm -f "$mbr"
else
    fail "no written MBR disk in $written"
fi

gpt="$written/gpt-written.img"
if [ -f "$gpt" ]; then
    sgdisk -v "$gpt" | grep -q "No problems found" || fail "gpt: sgdisk -v reports problems"
    table=$(sgdisk -p "$gpt" | awk '$1 ~ /^[0-9]+$/ && NF >= 6 {print $2, $3}')
    [ "$table" == "$(cat "$made/gpt.table")" ] || fail "gpt: partitions are \"$table\""
    check_fls gpt "$gpt" 2048 18432 90112
    rm -f "$gpt"
else
    fail "no written GPT disk in $written"
fi
# The damaged disks: the independent checks of check-recovered-disk.sh, with
# each disk's sector size and the boot sectors written from their copies
# (FILE:NAME where the written disk FILE was made from NAME).
while read -r entry bps restored; do
    file=${entry%%:*} name=${entry#*:}
    image="$written/$file-written.img"
    if [ -f "$image" ]; then
        # shellcheck disable=SC2086
        "$(dirname "$0")/../fixtures/check-recovered-disk.sh" "$name" "$image" "$bps" $restored || status=1
        rm -f "$image"
    else
        fail "no written disk $file in $written"
    fi
done <<'DISKS'
raw-mbr 512
raw-gpt 512
raw-gpt-header 512
gpt-backup 512
mbr-ebr 512
boot-backup 512 2048 18432
raw-4k 4096
raw-4k-keys:raw-4k 4096
boot-region 512 18432 18433 18434
mbr-type0 512
gpt-header 512
gpt-array 512
raw-gpt5 512
raw-gpt5-four 512
ebr-loop 512
ebr-self 512
mbr-overlap 512
boot-region-kept 512 18432 18433 18434
mbr-short 512
mbr-ebr5 512
boot-region-kept-repair:boot-region-kept 512 18432 18433 18434
ebr-first-empty 512
gpt-gap 512
ebr-first-zero 512
ebr-third-zero 512
ext-85 512
ext-85-first 512
ebr-backward 512
DISKS
exit $status
