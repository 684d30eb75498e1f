#!/usr/bin/env bash
# A 4 GiB FAT32 volume (4 KiB clusters, as mkfs.fat makes it for that size)
# of 20,000 files of 1 to 64 KiB in 200 folders of 100, with every third file
# deleted and 300 MiB of larger files written into the holes and behind them,
# as a camera card or a stick in use holds them, for the size queries:
#   bench/fatmaint/make-volume.sh IMAGE
set -euo pipefail
image=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export MTOOLS_SKIP_CHECK=1
python3 - "$work/tree" "$work/later" <<'PY'
import os, random, sys
random.seed(5)
tree, later = sys.argv[1], sys.argv[2]
block = os.urandom(1 << 20)
for d in range(200):
    folder = os.path.join(tree, "F%03d" % d)
    os.makedirs(folder)
    for f in range(100):
        with open(os.path.join(folder, "IMG_%05d.JPG" % (d * 100 + f)), "wb") as out:
            out.write(block[: random.randint(1024, 65536)])
os.makedirs(later)
for n in range(60):
    with open(os.path.join(later, "VID_%03d.MP4" % n), "wb") as out:
        out.write(block * 5)
PY
rm -f "$image.building"
mkfs.fat -C -F 32 -S 512 -n BENCH "$image.building" $((4 * 1024 * 1024)) >/dev/null
mcopy -s -i "$image.building" "$work/tree"/* ::/
for d in $(seq 0 199); do
  mdel -i "$image.building" $(for f in $(seq 0 3 99); do printf '::/F%03d/IMG_%05d.JPG ' "$d" $((d * 100 + f)); done)
done
mmd -i "$image.building" ::/DCIM
mcopy -i "$image.building" "$work/later"/* ::/DCIM/
fsck.fat -n "$image.building" >/dev/null
mv "$image.building" "$image"
