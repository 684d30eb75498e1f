#!/usr/bin/env bash
# The preview benchmark's volume: a bare 16 MiB NTFS volume (image = volume,
# no partition table) whose one deleted file, Pictures/photo.jpg, is a
# 2500x1875 JPEG of about 2.9 MiB (just under the preview's 3 MiB limit),
# and a copy of that JPEG beside it for `cp`.
#   make-image.sh FOLDER
set -euo pipefail
out=$1
mkdir -p "$out"
mnt=$(mktemp -d)
trap 'mountpoint -q "$mnt" && fusermount -u "$mnt"; rmdir "$mnt"' EXIT
convert -seed 11 -size 2500x1875 plasma:fractal -attenuate 0.5 +noise Gaussian -quality 90 "$out/photo.jpg"
size=$(stat -c %s "$out/photo.jpg")
[ "$size" -lt 3145728 ] || { echo "photo.jpg is $size bytes: too big to preview" >&2; exit 1; }
rm -f "$out/volume.img"
truncate -s 16M "$out/volume.img"
mkntfs -F -q -L Bench -s 512 "$out/volume.img" >/dev/null 2>&1
ntfs-3g "$out/volume.img" "$mnt"
mkdir "$mnt/Pictures"
cp "$out/photo.jpg" "$mnt/Pictures/photo.jpg"
rm "$mnt/Pictures/photo.jpg"
