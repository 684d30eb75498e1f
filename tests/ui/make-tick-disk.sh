#!/usr/bin/env bash
# A disk whose NTFS volume held many small files, all deleted: the large
# Fast Scan result that ticks are tried on (and measured by bench/ticks).
#   make-tick-disk.sh [IMAGE [FILES]]
#   (default: $VELMARIS_TEST_DATA/ticks/ticks.img with 10,000 files)
# File i (from 0) is "Group G/Folder F/file iiiiii.txt" with F = i / 50 and
# G = F / 50 (two digits, four digits, six digits), and holds 100 + i % 900
# bytes; so every folder holds 50 files. Every file is written before any is
# deleted, so no deleted file's record is taken again.
# Made with sfdisk and mkntfs + ntfs-3g.
set -euo pipefail
image=${1:-$VELMARIS_TEST_DATA/ticks/ticks.img}
files=${2:-10000}
source "$(dirname "$0")/../fixtures/scratch.sh"
make_scratch

sector=512
start=2048
sectors=$(((48 + files * 3 / 1000) * 2048))
truncate -s $((sectors * sector)) "$work/ntfs.part"
mkntfs -F -q -Q -L "Ticks" -s $sector -c 4096 -p $start -H 255 -S 63 "$work/ntfs.part" >/dev/null 2>&1
ntfs-3g -o big_writes "$work/ntfs.part" "$mnt"
python3 - "$mnt" "$files" <<'PY'
import os, sys
root, files = sys.argv[1], int(sys.argv[2])
paths = []
for i in range(files):
    folder = os.path.join(root, f"Group {i // 2500:02d}", f"Folder {i // 50:04d}")
    if i % 50 == 0:
        os.makedirs(folder)
    path = os.path.join(folder, f"file {i:06d}.txt")
    with open(path, "wb") as f:
        f.write(b"x" * (100 + i % 900))
    paths.append(path)
for path in paths:
    os.unlink(path)
PY
unmount_volume

mkdir -p "$(dirname "$image")"
rm -f "$image"
truncate -s $(((start + sectors + 2048) * sector)) "$image"
sfdisk -q "$image" <<LAYOUT
label: dos
start=$start, size=$sectors, type=7
LAYOUT
dd if="$work/ntfs.part" of="$image" bs=$sector seek=$start conv=notrunc status=none
