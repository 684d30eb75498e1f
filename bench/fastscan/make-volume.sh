#!/usr/bin/env bash
# An NTFS volume of 2 GiB whose MFT holds about 202,000 records: 200,000
# files of many sizes (most a few hundred bytes to a few KiB, some large)
# spread over 2,000 folders two levels deep, of which 104,303, picked at
# random, were then deleted. Made through an ntfs-3g mount:
#   bench/fastscan/make-volume.sh IMAGE
# The deleted files below "Projects 00" to "Projects 03" (about 10,000) are
# also written as plain files, in the same folders, below IMAGE-small (IMAGE
# without its .img), for cp to copy as Save Files saves them.
set -euo pipefail
image=$1
small=${image%.img}-small
rm -rf "$small"
source "$(dirname "$0")/../ntfs-mount.sh"
rm -f "$image"
truncate -s 2G "$image"
mkntfs -F -Q -q -s 512 -c 4096 -L "FastScan" "$image" >/dev/null 2>&1
ntfs-3g -o big_writes "$image" "$mnt"
python3 - "$mnt" "$small" <<'PY'
import os, random, sys
root, small = sys.argv[1], sys.argv[2]
rnd = random.Random(202)
folders = []
for a in range(40):
    for b in range(50):
        path = os.path.join(root, f"Projects {a:02d}", f"Folder {b:02d}")
        os.makedirs(path)
        folders.append(path)
blob = rnd.randbytes(1 << 20)
files = []
for i in range(200000):
    folder = rnd.choice(folders)
    size = int(rnd.lognormvariate(6.5, 1.5)) if rnd.random() < 0.999 else rnd.randrange(1 << 20, 4 << 20)
    path = os.path.join(folder, f"document {i:06d}.{rnd.choice(['txt', 'jpg', 'doc', 'pdf', 'mp3', 'dat'])}")
    with open(path, "wb") as out:
        out.write(blob[: min(size, len(blob))] if size <= len(blob) else blob * (size // len(blob)))
    files.append(path)
for path in rnd.sample(files, 104303):
    relative = os.path.relpath(path, root)
    if relative.split(os.sep)[0] in ("Projects 00", "Projects 01", "Projects 02", "Projects 03"):
        os.makedirs(os.path.dirname(os.path.join(small, relative)), exist_ok=True)
        with open(path, "rb") as kept, open(os.path.join(small, relative), "wb") as plain:
            plain.write(kept.read())
    os.unlink(path)
PY
sync
unmount_volume
