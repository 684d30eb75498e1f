#!/usr/bin/env bash
# An NTFS volume whose folder Photos held 10,000 small files (49 MB in all,
# 1 to 9 KiB each) that were then deleted, and the same files as plain files
# for `cp -r` to copy:
#   make_ntfs_small_files.sh OUT_DIR
# writes OUT_DIR/ntfs-small.img and OUT_DIR/ntfs-small/ (the files).
set -euo pipefail
out=$1
mkdir -p "$out"
source="$out/ntfs-small"
rm -rf "$source"
mkdir -p "$source"
python3 - "$source" <<'PY'
import random, sys
from pathlib import Path
rnd = random.Random(11)
for i in range(10000):
    Path(sys.argv[1], f"photo{i:05d}.jpg").write_bytes(rnd.randbytes(rnd.randrange(1024, 9 * 1024)))
PY
image="$out/ntfs-small.img"
rm -f "$image"
truncate -s 256M "$image"
mkntfs -F -q -L Small -s 512 -c 4096 "$image" >/dev/null 2>&1
mnt=$(mktemp -d)
trap 'mountpoint -q "$mnt" && umount "$mnt"; rmdir "$mnt"' EXIT
ntfs-3g "$image" "$mnt"
mkdir "$mnt/Photos"
cp "$source"/* "$mnt/Photos/"
sync
rm "$mnt"/Photos/*
sync
for _ in $(seq 1 120); do umount "$mnt" 2>/dev/null && break; sleep 0.5; done
