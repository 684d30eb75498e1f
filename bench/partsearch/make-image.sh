#!/bin/bash
# A 2 GiB disk for the lost-partition search benchmark, its table wiped:
#   bench/partsearch/make-image.sh IMAGE
# Random bytes everywhere (as old data would be), then an MBR table with a
# FAT16 volume at the track-aligned sector 63, NTFS and FAT32 at 1 MiB
# boundaries and an extended partition whose logicals hold FAT16, NTFS and
# FAT32. IMAGE.expected lists the volumes (first sector, the sectors the
# volume claims, NTFS's copy of its boot sector included, file system);
# IMAGE.dump keeps the table (sfdisk --dump) before sector 0 is zeroed.
set -euo pipefail
image=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

head -c 2G /dev/urandom >"$image"
sfdisk -q "$image" <<'LAYOUT'
label: dos
label-id: 0x5eed0026
start=63, size=61440, type=6
start=65536, size=1048576, type=7
start=1114112, size=1048576, type=c
start=2162688, type=f
start=2164736, size=524288, type=6
start=2691072, size=524288, type=7
start=3217408, size=974848, type=c
LAYOUT
put_fs() {  # start sectors kind label [sectors per cluster]
    local fs="$scratch/fs.bin"
    rm -f "$fs"
    truncate -s $(($2 * 512)) "$fs"
    case $3 in
        FAT16) mkfs.fat -F 16 -s "${5:-16}" -n "$4" -h "$1" "$fs" >/dev/null ;;
        FAT32) mkfs.fat -F 32 -s 8 -n "$4" -h "$1" "$fs" >/dev/null ;;
        NTFS) mkntfs -F -Q -q -s 512 -L "$4" -p "$1" -H 255 -S 63 "$fs" >/dev/null 2>&1 ;;
    esac
    # The first 32 MiB (boot sectors, FATs, root folders) go in whole; of the
    # rest only what is not zero, so free space keeps its old bytes.
    dd if="$fs" of="$image" bs=512 seek="$1" count=65536 conv=notrunc status=none
    dd if="$fs" of="$image" bs=512 skip=65536 seek=$(($1 + 65536)) conv=notrunc,sparse status=none
    local claimed
    case $3 in
        NTFS) claimed=$(($(od -An -t u8 -j 40 -N 8 "$fs") + 1)) ;;
        *)
            # Small FAT16 volumes count in the 16-bit field alone.
            claimed=$(od -An -t u4 -j 32 -N 4 "$fs")
            [ "$claimed" -eq 0 ] && claimed=$(od -An -t u2 -j 19 -N 2 "$fs")
            ;;
    esac
    echo "$1 $((claimed)) $3"
}
{
    put_fs 63 61440 FAT16 TRACKFAT16 2
    put_fs 65536 1048576 NTFS PRIMNTFS
    put_fs 1114112 1048576 FAT32 PRIMFAT32
    put_fs 2164736 524288 FAT16 LOGFAT16
    put_fs 2691072 524288 NTFS LOGNTFS
    put_fs 3217408 974848 FAT32 LOGFAT32
} >"$image.expected"
sfdisk --dump "$image" >"$image.dump"
dd if=/dev/zero of="$image" bs=512 count=1 conv=notrunc status=none
