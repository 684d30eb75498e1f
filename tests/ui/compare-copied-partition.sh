#!/bin/bash
# Checks a partition copy with tools of its own: the copy's file system passes
# fsck.fat -n (fat) or ntfsinfo -m and ntfsfix -n (ntfs), file(1) reads the
# copy's own start in its boot sector and backup, and fls and icat read the same
# files with the same bytes from the source partition and from the copy (the
# file system's own metadata, whose boot sector holds the new serial number,
# left out).
#   compare-copied-partition.sh SOURCE SOURCE_START COPY COPY_START SECTORS fat|ntfs
# Prints "same" and ends with 0 when everything agrees.
set -euo pipefail
source=$1 source_start=$2 copy=$3 copy_start=$4 sectors=$5 kind=$6
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

dd if="$copy" of="$work/copy.part" bs=512 skip="$copy_start" count="$sectors" status=none
case $kind in
    fat) fsck.fat -n "$work/copy.part" >"$work/check.txt" 2>&1 || { cat "$work/check.txt"; exit 1; } ;;
    ntfs) { ntfsinfo -m "$work/copy.part" && ntfsfix -n "$work/copy.part"; } >"$work/check.txt" 2>&1 ||
        { cat "$work/check.txt"; exit 1; } ;;
esac

# The copy's boot sector and its backup name the copy's own start.
describe() { dd if="$work/copy.part" bs=512 skip="$1" count=1 status=none | file -b -; }
boot_sectors=0
case $kind in
    fat) [[ $(describe 0) == *"FAT (32 bit)"* ]] && boot_sectors="0 6" ;;
    ntfs) boot_sectors="0 $((sectors - 1))" ;;
esac
for sector in $boot_sectors; do
    seen=$(describe "$sector")
    [[ $seen == *"hidden sectors $copy_start,"* ]] || { echo "sector $sector of the copy: $seen"; exit 1; }
done

# "type inode<TAB>path" of every file, system entries left out.
list() { fls -r -p -o "$2" "$1" | grep -v $'\t\\$' | sort; }
list "$source" "$source_start" >"$work/source.fls"
list "$copy" "$copy_start" >"$work/copy.fls"
if ! cmp -s "$work/source.fls" "$work/copy.fls"; then
    echo "fls differs:"
    diff "$work/source.fls" "$work/copy.fls" || true
    exit 1
fi
files=0
while IFS=$'\t' read -r entry path; do
    [[ $entry == r/r* ]] || continue
    inode=${entry#r/r }
    inode=${inode%:}
    icat -o "$source_start" "$source" "$inode" >"$work/a"
    icat -o "$copy_start" "$copy" "$inode" >"$work/b"
    cmp -s "$work/a" "$work/b" || { echo "icat differs: $path"; exit 1; }
    files=$((files + 1))
done <"$work/source.fls"
[[ $files -gt 0 ]] || { echo "no files read"; exit 1; }
echo "same"
