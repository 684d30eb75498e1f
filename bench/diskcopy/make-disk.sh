#!/usr/bin/env bash
# A 2 GiB MBR disk for the copy benchmarks: partition 1, 800 MiB of NTFS from
# sector 2048, holding 600 MB of files of many sizes (made through an ntfs-3g
# mount); partition 2 fills the rest with random bytes:
#   bench/diskcopy/make-disk.sh IMAGE
set -euo pipefail
image=$1
source "$(dirname "$0")/../ntfs-mount.sh"
mkdir -p "$(dirname "$image")"
volume="$work/ntfs.img"
truncate -s 800M "$volume"
mkntfs -F -Q -q -s 512 -c 4096 -p 2048 -H 255 -S 63 -L "Copy" "$volume" >/dev/null 2>&1
ntfs-3g -o big_writes "$volume" "$mnt"
python3 - "$mnt" <<'PY'
import os, random, sys
rnd = random.Random(122)
blob = rnd.randbytes(8 << 20)
total = 0
for i in range(100000):
    size = min(int(rnd.lognormvariate(10.5, 1.8)), len(blob))
    if total + size > 600_000_000:
        break
    folder = os.path.join(sys.argv[1], f"Folder {i % 40:02d}")
    os.makedirs(folder, exist_ok=True)
    at = rnd.randrange(0, len(blob) - size + 1)
    with open(os.path.join(folder, f"file {i:05d}.bin"), "wb") as f:
        f.write(blob[at:at + size])
    total += size
PY
unmount_volume
head -c 2G /dev/urandom >"$image"
sfdisk -q "$image" <<'LAYOUT'
label: dos
start=2048, size=1638400, type=7
start=1640448, type=83
LAYOUT
dd if="$volume" of="$image" bs=1M seek=1 conv=notrunc status=none
