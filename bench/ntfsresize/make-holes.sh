#!/usr/bin/env bash
# A 256 MiB NTFS volume of small files for the resize benchmark: filled
# through ntfs-3g with files of 4 KiB (one cluster each), then every second
# one deleted, so that its free space lies in holes of a cluster and $MFT,
# grown among the files, lies in short runs across the whole volume.
#   bench/ntfsresize/make-holes.sh IMAGE
set -euo pipefail
image=$1
source "$(dirname "$0")/../ntfs-mount.sh"
rm -f "$image"
truncate -s 256M "$image"
mkntfs -F -Q -q -s 512 -c 4096 "$image" >/dev/null 2>&1
ntfs-3g "$image" "$mnt"
mkdir "$mnt/h"
python3 - "$mnt/h" <<'PY'
import os, sys
folder = sys.argv[1]
n = 0
while True:
    path = os.path.join(folder, f"f{n:06d}.bin")
    try:
        with open(path, "wb", buffering=0) as f:
            f.write(os.urandom(4096))
    except OSError:
        if os.path.exists(path):
            os.remove(path)
        break
    n += 1
for i in range(0, n, 2):
    os.remove(os.path.join(folder, f"f{i:06d}.bin"))
PY
unmount_volume
