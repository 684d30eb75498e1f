#!/usr/bin/env bash
# A fragmented 4 GiB NTFS volume for the resize benchmark: 2,400 files of
# 1 MiB written through ntfs-3g, two of every three deleted, then 12 files of
# 24 MiB that fill the holes they left, so files lie in pieces across the
# whole volume and a third of them beyond its middle.
#   bench/ntfsresize/make-image.sh IMAGE
set -euo pipefail
image=$1
source "$(dirname "$0")/../ntfs-mount.sh"
rm -f "$image"
truncate -s 4G "$image"
mkntfs -F -Q -q -s 512 -c 4096 "$image" >/dev/null
ntfs-3g "$image" "$mnt"
mkdir "$mnt/small"
head -c 1M /dev/urandom >"$work/chunk"
for i in $(seq 1 2400); do cp "$work/chunk" "$mnt/small/f$i"; printf '%d' "$i" >>"$mnt/small/f$i"; done
for i in $(seq 1 2400); do [ $((i % 3)) -eq 0 ] || rm "$mnt/small/f$i"; done
for i in $(seq 1 12); do head -c 24M /dev/urandom >"$mnt/big$i"; done
unmount_volume
