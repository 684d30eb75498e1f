#!/usr/bin/env bash
# Disk images the program is started on (by the window tests and tools/demo).
#   make-demo-disks.sh [FOLDER]   (default: $VELMARIS_TEST_DATA/ui)
#   mbr.img  80 MiB, MBR: an NTFS volume (32 MiB) and a FAT32 volume (rest), both
#            holding files and deleted files
#   gpt.img  32 MiB, GPT: one basic-data partition with a FAT16 volume
#   damaged.img  MBR: an NTFS partition whose boot sector is broken (a RAW
#            volume to Windows) holding two pictures, then a FAT16 volume with
#            a deleted file (cut.bin) that the image, cut short, ends inside:
#            only its first 100 KiB can be read, and a deleted 2 MiB slow.bin
#            before it
#   ntfs-faults.img  MBR: two NTFS volumes holding deleted files, each damaged
#            the way the MFT scans once got wrong: on "Mirrored" record 0's
#            first data run became a hole ($MFTMirr's copy intact); on the
#            other the boot sector's sectors per cluster were halved, so both
#            MFT copies lie elsewhere than it says
#   originals/damaged  the pictures, cut.bin and slow.bin
#   originals/ntfs, originals/fat32  a copy of every file put on the volumes,
#            in its folder, deleted ones included (what a recovery must give back)
#   originals/pictures  the PNG, JPEG and GIF pictures on the FAT32 volume (two
#            of them deleted), which a deep scan finds by their contents
# Made with sfdisk, sgdisk, mkntfs + ntfs-3g and mkfs.fat + mtools.
set -euo pipefail
out=${1:-$VELMARIS_TEST_DATA/ui}
mkdir -p "$out"
work=$(mktemp -d)
mnt=$work/mnt
mkdir -p "$mnt"
cleanup() { mountpoint -q "$mnt" && fusermount -u "$mnt" || true; rm -rf "$work"; }
trap cleanup EXIT

sector=512
ntfs_start=2048
ntfs_sectors=$((32 * 1024 * 2))
fat_start=$((ntfs_start + ntfs_sectors))
disk_sectors=$((80 * 1024 * 2))
fat_sectors=$((disk_sectors - fat_start - 2048))

# NTFS volume: a few folders and files, some of them deleted.
truncate -s $((ntfs_sectors * sector)) "$work/ntfs.part"
mkntfs -F -q -L "Demo NTFS" -s $sector -p $ntfs_start -H 255 -S 63 "$work/ntfs.part" >/dev/null 2>&1
ntfs-3g "$work/ntfs.part" "$mnt"
mkdir -p "$mnt/Documents" "$mnt/Pictures"
rm -rf "$out/originals"
orig=$out/originals
mkdir -p "$orig/ntfs/Documents" "$orig/ntfs/Pictures" "$orig/fat32/Music" "$orig/fat32/Notes" "$orig/pictures"
for i in 1 2 3; do
  printf 'Quarterly report %d\r\n' "$i" >"$orig/ntfs/Documents/report$i.txt"
  head -c $((20000 * i)) /dev/urandom >"$orig/ntfs/Pictures/photo$i.jpg"
done
echo "keep me" >"$orig/ntfs/readme.txt"
cp -r "$orig/ntfs/." "$mnt/"
rm "$mnt/Documents/report2.txt" "$mnt/Pictures/photo1.jpg" "$mnt/Pictures/photo3.jpg"
fusermount -u "$mnt"

# FAT32 volume: the same kind of tree through mtools.
truncate -s $((fat_sectors * sector)) "$work/fat.part"
mkfs.fat -F 32 -n "DEMO FAT32" -h $fat_start "$work/fat.part" >/dev/null
export MTOOLS_SKIP_CHECK=1
mmd -i "$work/fat.part" ::/Music ::/Notes ::/Notes/2019
for i in 1 2 3; do
  printf 'Note number %d\r\n' "$i" >"$orig/fat32/Notes/note$i.txt"
  mcopy -i "$work/fat.part" "$orig/fat32/Notes/note$i.txt" ::/Notes/
  head -c $((30000 * i)) /dev/urandom >"$orig/fat32/Music/song$i.mp3"
  mcopy -i "$work/fat.part" "$orig/fat32/Music/song$i.mp3" ::/Music/
done
mkdir -p "$orig/fat32/Notes/2019"
printf 'Note of 2019\r\n' >"$orig/fat32/Notes/2019/note4.txt"
mcopy -i "$work/fat.part" "$orig/fat32/Notes/2019/note4.txt" ::/Notes/2019/
mdel -i "$work/fat.part" ::/Notes/note1.txt ::/Music/song2.mp3 ::/Notes/2019/note4.txt
# Real pictures for the deep scan, made by ImageMagick.
convert -seed 3 -size 160x120 plasma:fractal "$orig/pictures/sunset.png"
convert -seed 5 -size 200x150 plasma:fractal -quality 85 "$orig/pictures/beach.jpg"
convert -seed 9 -size 90x60 plasma:fractal "$orig/pictures/logo.gif"
mcopy -i "$work/fat.part" "$orig/pictures/sunset.png" "$orig/pictures/beach.jpg" "$orig/pictures/logo.gif" ::/
mdel -i "$work/fat.part" ::/sunset.png ::/logo.gif

rm -f "$out/mbr.img" "$out/gpt.img"
truncate -s $((disk_sectors * sector)) "$out/mbr.img"
sfdisk -q "$out/mbr.img" <<LAYOUT
label: dos
start=$ntfs_start, size=$ntfs_sectors, type=7
start=$fat_start, size=$fat_sectors, type=c
LAYOUT
dd if="$work/ntfs.part" of="$out/mbr.img" bs=$sector seek=$ntfs_start conv=notrunc status=none
dd if="$work/fat.part" of="$out/mbr.img" bs=$sector seek=$fat_start conv=notrunc status=none

# GPT disk: one basic-data partition holding a FAT16 volume.
truncate -s $((32 * 1024 * 1024)) "$out/gpt.img"
sgdisk -o -n 1:2048:+16M -t 1:0700 -c 1:"Demo Data" "$out/gpt.img" >/dev/null 2>&1
truncate -s $((16 * 1024 * 1024)) "$work/gpt.part"
mkfs.fat -F 16 -n "DEMO GPT" -h 2048 "$work/gpt.part" >/dev/null
echo "on the GPT disk" >"$work/gpt.txt"
mcopy -i "$work/gpt.part" "$work/gpt.txt" ::/
dd if="$work/gpt.part" of="$out/gpt.img" bs=$sector seek=2048 conv=notrunc status=none
sfdisk --dump "$out/mbr.img" >"$out/mbr.sfdisk"

# Damaged disk: a RAW volume (NTFS with a broken boot sector) and a FAT16
# volume that the image ends inside.
mkdir -p "$orig/damaged"
cp "$orig/pictures/sunset.png" "$orig/pictures/beach.jpg" "$orig/damaged/"
head -c $((300 * 1024)) /dev/urandom >"$orig/damaged/cut.bin"
head -c $((2 * 1024 * 1024)) /dev/urandom >"$orig/damaged/slow.bin"
raw_start=2048
raw_sectors=$((8 * 1024 * 2))
cut_start=$((raw_start + raw_sectors))
cut_sectors=$((8 * 1024 * 2))
truncate -s $((raw_sectors * sector)) "$work/raw.part"
mkntfs -F -q -L "Broken" -s $sector -p $raw_start -H 255 -S 63 "$work/raw.part" >/dev/null 2>&1
ntfs-3g "$work/raw.part" "$mnt"
cp "$orig/damaged/sunset.png" "$orig/damaged/beach.jpg" "$mnt/"
fusermount -u "$mnt"
# No bytes per sector: no system recognises the file system any more.
printf '\0\0' | dd of="$work/raw.part" bs=1 seek=11 conv=notrunc status=none
truncate -s $((cut_sectors * sector)) "$work/cut.part"
mkfs.fat -F 16 -s 1 -n "CUT SHORT" -h $cut_start "$work/cut.part" >/dev/null
mcopy -i "$work/cut.part" "$orig/damaged/slow.bin" "$orig/damaged/cut.bin" ::/
mdel -i "$work/cut.part" ::/slow.bin ::/cut.bin
rm -f "$out/damaged.img"
truncate -s $(((cut_start + cut_sectors) * sector)) "$out/damaged.img"
sfdisk -q "$out/damaged.img" <<LAYOUT
label: dos
start=$raw_start, size=$raw_sectors, type=7
start=$cut_start, size=$cut_sectors, type=6
LAYOUT
dd if="$work/raw.part" of="$out/damaged.img" bs=$sector seek=$raw_start conv=notrunc status=none
dd if="$work/cut.part" of="$out/damaged.img" bs=$sector seek=$cut_start conv=notrunc status=none
# The image ends 100 KiB into cut.bin's data: the rest reads as a bad disk.
inode=$(fls -d "$work/cut.part" | awk -F'[ :\t]+' '/_ut.bin|_UT.BIN/ {print $3; exit}')
first=$(istat "$work/cut.part" "$inode" | awk '/^Sectors:/ {getline; print $1; exit}')
truncate -s $(((cut_start + first) * sector + 100 * 1024)) "$out/damaged.img"


# NTFS faults: a volume with deleted files, made twice and damaged two ways.
faults_sectors=$((16 * 1024 * 2))
faults_first=2048
faults_second=$((faults_first + faults_sectors))
make_faults_volume() {  # part label start
  truncate -s $((faults_sectors * sector)) "$1"
  mkntfs -F -q -L "$2" -s $sector -c 4096 -p "$3" -H 255 -S 63 "$1" >/dev/null 2>&1
  ntfs-3g "$1" "$mnt"
  mkdir -p "$mnt/Kept"
  cp "$orig/ntfs/Documents/report1.txt" "$orig/ntfs/Documents/report2.txt" "$mnt/Kept/"
  rm "$mnt/Kept/report2.txt"
  fusermount -u "$mnt"
}
make_faults_volume "$work/mirrored.part" "Mirrored" $faults_first
make_faults_volume "$work/badboot.part" "Bad Boot" $faults_second
python3 - "$work/mirrored.part" "$work/badboot.part" <<'PATCH'
import struct, sys
# Record 0's $DATA: its first mapping pair keeps its length and loses its
# cluster (a hole); the pairs after it are cut off.
with open(sys.argv[1], 'r+b') as f:
    boot = f.read(512)
    cluster = struct.unpack_from('<H', boot, 11)[0] * boot[13]
    mft = struct.unpack_from('<Q', boot, 0x30)[0] * cluster
    f.seek(mft)
    record = bytearray(f.read(512))
    at = struct.unpack_from('<H', record, 0x14)[0]
    while struct.unpack_from('<I', record, at)[0] != 0x80:
        at += struct.unpack_from('<I', record, at + 4)[0]
    pairs = at + struct.unpack_from('<H', record, at + 0x20)[0]
    length = record[pairs] & 0x0F
    assert pairs + 2 + length < 510
    record[pairs] = length
    record[pairs + 1 + length] = 0
    f.seek(mft)
    f.write(record)
# The boot sector's sectors per cluster, halved.
with open(sys.argv[2], 'r+b') as f:
    f.seek(13)
    spc = f.read(1)[0]
    f.seek(13)
    f.write(bytes([spc // 2]))
PATCH
rm -f "$out/ntfs-faults.img"
truncate -s $(((faults_second + faults_sectors + 2048) * sector)) "$out/ntfs-faults.img"
sfdisk -q "$out/ntfs-faults.img" <<LAYOUT
label: dos
start=$faults_first, size=$faults_sectors, type=7
start=$faults_second, size=$faults_sectors, type=7
LAYOUT
dd if="$work/mirrored.part" of="$out/ntfs-faults.img" bs=$sector seek=$faults_first conv=notrunc status=none
dd if="$work/badboot.part" of="$out/ntfs-faults.img" bs=$sector seek=$faults_second conv=notrunc status=none
