#!/usr/bin/env bash
# A disk of one 4 GiB volume, for the listing's reads (bench/table.py's
# listing jobs): an MBR disk whose one partition, from sector 2048, holds the
# volume, and the volume as a file of its own beside it (for ntfsresize
# --info and fsck.fat -n):
#   bench/listing/make-disk.sh ntfs FILES DISK VOLUME
#   bench/listing/make-disk.sh ntfs-generated FILES DISK VOLUME
#   bench/listing/make-disk.sh fat32 FILES DISK VOLUME
# NTFS: made by mkntfs (4 KiB clusters) and filled through an ntfs-3g mount
# with FILES files of a few hundred bytes to a few KiB (one in a thousand of
# 1 to 4 MiB) in folders of 100 inside folders of 100. ntfs-generated: the
# same fresh volume, its MFT grown by FILES records of small files
# (grow-mft.py), then checked by ntfsresize --info. FAT32: made by mkfs.fat
# and filled by mcopy with FILES files of 1 to 8 KiB in folders of 500.
# FILES 0 leaves the volume empty.
set -euo pipefail
kind=$1 files=$2 disk=$3 volume=$4
size=$((4 << 30))
rm -f "$disk" "$volume" "$volume.building"
mkdir -p "$(dirname "$disk")" "$(dirname "$volume")"
work=$(mktemp -d)
mnt="$work/mnt"
mkdir "$mnt"
trap 'mountpoint -q "$mnt" && umount "$mnt"; rm -rf "$work"' EXIT
truncate -s "$size" "$volume.building"
if [ "$kind" = ntfs ] || [ "$kind" = ntfs-generated ]; then
  mkntfs -F -Q -q -s 512 -c 4096 -p 2048 -H 255 -S 63 -L Listing "$volume.building" >/dev/null 2>&1
  if [ "$kind" = ntfs-generated ]; then
    python3 "$(dirname "$0")/grow-mft.py" "$volume.building" "$files"
    ntfsresize --info --force --no-progress-bar "$volume.building" | grep -q "You might resize"
  elif [ "$files" -gt 0 ]; then
    ntfs-3g -o big_writes "$volume.building" "$mnt"
    python3 - "$mnt" "$files" <<'PY'
import os, random, sys
root, files = sys.argv[1], int(sys.argv[2])
rnd = random.Random(files)
blob = rnd.randbytes(4 << 20)
for i in range(files):
    folder = os.path.join(root, f"Group {i // 10000:03d}", f"Folder {i // 100:05d}")
    if i % 100 == 0:
        os.makedirs(folder, exist_ok=True)
    size = int(rnd.lognormvariate(6.5, 1.2)) if rnd.random() < 0.999 else rnd.randrange(1 << 20, 4 << 20)
    with open(os.path.join(folder, f"file {i:07d}.dat"), "wb") as out:
        out.write(blob[:size])
PY
    for _ in $(seq 1 240); do umount "$mnt" 2>/dev/null && break; sleep 0.5; done
  fi
  type=7
else
  export MTOOLS_SKIP_CHECK=1
  mkfs.fat -F 32 -S 512 -s 8 -h 2048 -n LISTING "$volume.building" >/dev/null
  if [ "$files" -gt 0 ]; then
    python3 - "$work/tree" "$files" <<'PY'
import os, random, sys
tree, files = sys.argv[1], int(sys.argv[2])
rnd = random.Random(files)
blob = rnd.randbytes(8192)
for i in range(files):
    folder = os.path.join(tree, f"DIR{i // 500:04d}")
    if i % 500 == 0:
        os.makedirs(folder)
    with open(os.path.join(folder, f"F{i:07d}.DAT"), "wb") as out:
        out.write(blob[: rnd.randrange(1024, 8193)])
PY
    mcopy -s -i "$volume.building" "$work/tree"/* ::/
  fi
  fsck.fat -n "$volume.building" >/dev/null
  type=c
fi
mv "$volume.building" "$volume"
truncate -s $((size + 2 * 1048576)) "$disk"
printf 'label: dos\n2048,%s,%s\n' $((size / 512)) "$type" | sfdisk -q "$disk"
dd if="$volume" of="$disk" bs=1M seek=1 conv=notrunc,sparse status=none
