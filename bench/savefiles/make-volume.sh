#!/usr/bin/env bash
# An NTFS volume of 2 GiB for the Save Files benchmarks, made through an
# ntfs-3g mount:
#   - /Documents: 20,000 files of many sizes (a few hundred bytes to a few
#     hundred KiB, 49 MB for every 10,000) in 120 folders three levels deep,
#     created in random order so that the records of one folder lie spread
#     over the MFT between those of other folders; then 10,000 of them,
#     picked at random, were deleted;
#   - /Video/holiday.mov: one file of 1 GiB, then deleted.
# The deleted files are also written as plain files, in the same folders, for
# `cp` to copy:
#   bench/savefiles/make-volume.sh OUT_DIR
# writes OUT_DIR/save.img, OUT_DIR/small/Documents/... and OUT_DIR/large.bin.
set -euo pipefail
out=$1
mkdir -p "$out"
image="$out/save.img"
rm -rf "$out/small" "$out/large.bin" "$image"
source "$(dirname "$0")/../ntfs-mount.sh"
truncate -s 2G "$image"
mkntfs -F -Q -q -s 512 -c 4096 -L "Save" "$image" >/dev/null 2>&1
ntfs-3g -o big_writes "$image" "$mnt"
head -c 1G /dev/urandom >"$out/large.bin"
mkdir "$mnt/Video"
cp "$out/large.bin" "$mnt/Video/holiday.mov"
python3 - "$mnt" "$out/small" <<'PY'
import os, random, sys
volume, plain = sys.argv[1], sys.argv[2]
rnd = random.Random(45)
folders = [os.path.join("Documents", f"Year {a}", f"Client {b:02d}", f"Case {c}")
           for a in range(2010, 2014) for b in range(10) for c in range(3)]
for folder in folders:
    os.makedirs(os.path.join(volume, folder))
blob = rnd.randbytes(1 << 20)
files = []
for i in range(20000):
    size = min(max(1, int(rnd.lognormvariate(8.0, 0.9))), 256 << 10)
    at = rnd.randrange(0, len(blob) - size)
    name = os.path.join(rnd.choice(folders), f"scan {i:05d}.{rnd.choice(['pdf', 'jpg', 'docx', 'txt'])}")
    with open(os.path.join(volume, name), "wb") as f:
        f.write(blob[at:at + size])
    files.append((name, at, size))
for name, at, size in rnd.sample(files, 10000):
    os.unlink(os.path.join(volume, name))
    target = os.path.join(plain, name)
    os.makedirs(os.path.dirname(target), exist_ok=True)
    with open(target, "wb") as f:
        f.write(blob[at:at + size])
PY
rm "$mnt/Video/holiday.mov"
sync
unmount_volume
du -sb "$out/small" "$out/large.bin"
