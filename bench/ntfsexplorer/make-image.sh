#!/usr/bin/env bash
# An NTFS volume with one folder of 100,000 empty files, /Big, for the
# explorer's listing benchmark (made through an ntfs-3g mount):
#   bench/ntfsexplorer/make-image.sh IMAGE
set -euo pipefail
image=$1
source "$(dirname "$0")/../ntfs-mount.sh"
rm -f "$image"
truncate -s 512M "$image"
mkntfs -F -Q -q -s 512 -c 4096 -L "Benchmark" "$image" >/dev/null 2>&1
ntfs-3g "$image" "$mnt"
python3 - "$mnt/Big" <<'PY'
import os, sys
os.makedirs(sys.argv[1])
for i in range(100000):
    os.close(os.open(os.path.join(sys.argv[1], "file number %06d of the big folder.txt" % i), os.O_CREAT | os.O_WRONLY))
PY
unmount_volume
