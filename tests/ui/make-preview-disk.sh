#!/usr/bin/env bash
# The disk the preview, Search and Filter tests start the program on.
#   make-preview-disk.sh [FOLDER]   (default: $VELMARIS_TEST_DATA/preview)
#   preview.img  32 MiB, MBR: one NTFS volume whose deleted files are
#     Pictures/  holiday_photo.jpg (320x160, red left, blue right), chart.png
#                (240x240, green top, yellow bottom), panorama.jpg (1600x1200,
#                larger than the test screen, a green top-left corner),
#                edge.jpg (3,145,727 bytes that are no picture) and poster.jpg
#                (3,145,728 bytes)
#     Notes/     readme.txt, long.txt (15,359 bytes), toolong.txt (15,360)
#     Mixed/     six files of chosen types, sizes and created, modified and
#                last-access dates, for the filter
#     Société/   naïve café.txt, Привет мир.txt, Γειά σου.txt and 日本語.txt:
#                names of Latin, Cyrillic, Greek and CJK letters
#   originals/   a copy of every file, in its folder
# Made with sfdisk, mkntfs + ntfs-3g and ImageMagick.
set -euo pipefail
# The names of the Société folder reach ntfs-3g as UTF-8.
export LC_ALL=C.UTF-8
out=${1:-$VELMARIS_TEST_DATA/preview}
mkdir -p "$out"
source "$(dirname "$0")/../fixtures/scratch.sh"
make_scratch

sector=512
start=2048
sectors=$((24 * 1024 * 2))
rm -rf "$out/originals"
orig=$out/originals
names="$orig/Société"
mkdir -p "$orig/Pictures" "$orig/Notes" "$orig/Mixed" "$names"

convert -size 160x160 xc:'rgb(200,30,30)' -size 160x160 xc:'rgb(30,30,200)' +append -quality 95 \
  "$orig/Pictures/holiday_photo.jpg"
convert -size 240x120 xc:'rgb(30,180,60)' -size 240x120 xc:'rgb(240,200,20)' -append "$orig/Pictures/chart.png"
convert -size 1600x1200 xc:'rgb(90,90,90)' -fill 'rgb(30,180,60)' -draw 'rectangle 0,0 99,99' -quality 90 \
  "$orig/Pictures/panorama.jpg"
head -c 3145727 /dev/urandom >"$orig/Pictures/edge.jpg"
head -c 3145728 /dev/urandom >"$orig/Pictures/poster.jpg"
printf 'Meeting notes for the preview.\r\nSecond line of the notes.\r\n' >"$orig/Notes/readme.txt"
head -c 15359 < <(yes 'A line of a long text file, forty bytes.') >"$orig/Notes/long.txt"
head -c 15360 < <(yes 'A line of a long text file, forty bytes.') >"$orig/Notes/toolong.txt"

# name size created modified accessed
mixed="report.doc 15360 2009-07-20 2010-03-15 2012-01-05
budget.docx 12288 2010-06-10 2010-06-01 2012-01-06
song.mp3 10240 2010-06-20 2011-01-01 2012-02-01
clip.mp4 10241 2011-03-03 2010-06-30 2012-02-02
model.ma 20480 2011-04-04 2009-12-31 2012-03-03
model.mat 500 2011-05-05 2010-07-01 2012-03-04"
while read -r name size _; do head -c "$size" /dev/urandom >"$orig/Mixed/$name"; done <<<"$mixed"
for name in "naïve café" "Привет мир" "Γειά σου" "日本語"; do printf '%s\n' "$name" >"$names/$name.txt"; done

truncate -s $((sectors * sector)) "$work/ntfs.part"
mkntfs -F -q -L "Preview" -s $sector -p $start -H 255 -S 63 "$work/ntfs.part" >/dev/null 2>&1
ntfs-3g "$work/ntfs.part" "$mnt"
cp -r "$orig/." "$mnt/"
# Times at noon, so that no time zone moves them to another day. The creation
# time is ntfs-3g's own attribute: eight bytes, 100 ns since 1601.
while read -r name _ created modified accessed; do
  touch -m -d "$modified 12:00" "$mnt/Mixed/$name"
  touch -a -d "$accessed 12:00" "$mnt/Mixed/$name"
  python3 - "$mnt/Mixed/$name" "$created" <<'PY'
import datetime, os, struct, sys
day = datetime.datetime.strptime(sys.argv[2] + " 12:00", "%Y-%m-%d %H:%M")
ticks = int((day - datetime.datetime(1601, 1, 1)).total_seconds()) * 10**7
os.setxattr(sys.argv[1], "system.ntfs_crtime", struct.pack("<Q", ticks))
PY
done <<<"$mixed"
# Everything is written before anything is deleted, so no deleted file's
# record or clusters are taken again.
rm -r "$mnt/Pictures"/* "$mnt/Notes"/* "$mnt/Mixed"/* "$mnt/Société"/*
unmount_volume

rm -f "$out/preview.img"
truncate -s $((32 * 1024 * 1024)) "$out/preview.img"
sfdisk -q "$out/preview.img" <<LAYOUT
label: dos
start=$start, size=$sectors, type=7
LAYOUT
dd if="$work/ntfs.part" of="$out/preview.img" bs=$sector seek=$start conv=notrunc status=none
