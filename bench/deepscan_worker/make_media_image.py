#!/usr/bin/env python3
"""Writes a deep-scan benchmark image full of real files, as a well-used disk
holds them: pictures, audio, video and archives of 17 types, each some
hundreds of kilobytes to a few megabytes (made by ImageMagick, ffmpeg, gcab
and python's own writers), laid one after another on sector boundaries with
a little random filler between, until the image has its size.

  make_media_image.py [--samples FOLDER | --walked] IMAGE MEGABYTES

With --samples, the files of FOLDER (the tests' small samples) are laid out
instead: a disk of many small files. With --walked, three in four files are
of the types whose size the scan finds only by walking their bodies (JPEG
entropy data, MP3 frames, GIF blocks, PNG chunks, ZIP entries), as on a disk
of photos and music. Prints how many files of each name it placed.
"""
import os
import random
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path

SECTOR = 512


def run(cwd, *cmd):
    subprocess.run(cmd, check=True, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def ffmpeg(cwd, *args):
    run(cwd, "ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-bitexact", *args)


def pictures(d):
    for size, name in (("1600x1200", "photo.jpg"), ("1024x768", "small.jpg")):
        run(d, "convert", "-seed", "3", "-size", size, "plasma:fractal", "-quality", "92", name)
    run(d, "convert", "-seed", "4", "-size", "800x600", "plasma:fractal", "picture.png")
    run(d, "convert", "-seed", "5", "-size", "400x300", "plasma:fractal", "-colors", "128", "anim.gif")
    run(d, "convert", "-seed", "6", "-size", "640x480", "plasma:fractal", "bmp3:screen.bmp")
    run(d, "convert", "-seed", "7", "-size", "500x400", "plasma:fractal", "-compress", "none", "scan.tif")


def media(d):
    video = ["-f", "lavfi", "-i", "testsrc=size=320x240:rate=15:duration=20"]
    noise = ["-f", "lavfi", "-i", "anoisesrc=duration=60:color=pink:amplitude=0.3"]
    ffmpeg(d, *noise, "-c:a", "libmp3lame", "-b:a", "128k", "song.mp3")
    ffmpeg(d, *noise, "-t", "12", "-ac", "2", "-ar", "44100", "voice.wav")
    ffmpeg(d, *noise, "-t", "40", "-c:a", "wmav2", "-b:a", "128k", "music.wma")
    ffmpeg(d, *video, "-c:v", "wmv2", "-b:v", "600k", "clip.wmv")
    ffmpeg(d, *video, "-c:v", "mjpeg", "-q:v", "6", "camera.avi")
    ffmpeg(d, *video, "-c:v", "mpeg4", "-b:v", "800k", "-brand", "MSNV", "-f", "mp4", "movie.mp4")
    ffmpeg(d, *video, "-c:v", "h263", "-s", "176x144", "-b:v", "300k", "-brand", "3gp4", "-f", "3gp", "phone.3gp")
    ffmpeg(d, *video, "-c:v", "flv1", "-b:v", "500k", "stream.flv")
    ffmpeg(d, *video, "-c:v", "flv1", "-b:v", "300k", "-f", "swf", "banner.swf")


def archives(d):
    rnd = random.Random(9)
    with zipfile.ZipFile(d / "backup.zip", "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("notes.txt", "backup notes\n" * 20000)
        z.writestr("data.bin", rnd.randbytes(600000), compress_type=zipfile.ZIP_STORED)
    with zipfile.ZipFile(d / "report.docx", "w", zipfile.ZIP_STORED) as z:
        z.writestr("[Content_Types].xml", bytes([0xB4]) + b"<Types/>" * 40)
        z.writestr("word/media/image1.bin", rnd.randbytes(300000))
    (d / "a.bin").write_bytes(rnd.randbytes(400000))
    run(d, "gcab", "-c", "setup.cab", "a.bin")
    (d / "a.bin").unlink()


def made_files():
    with tempfile.TemporaryDirectory() as tmp:
        d = Path(tmp)
        pictures(d)
        media(d)
        archives(d)
        return sorted((p.name, p.read_bytes()) for p in d.iterdir())


# Names of the files whose size is found by walking their bodies.
WALKED = ("photo.jpg", "small.jpg", "song.mp3", "anim.gif", "picture.png", "backup.zip", "report.docx")


def pick(rnd, files, walked):
    if not walked:
        return rnd.choice(files)
    pool = [f for f in files if (f[0] in WALKED) == (rnd.random() < 0.75)]
    return rnd.choice(pool)


def main():
    args = sys.argv[1:]
    samples = None
    walked = False
    if args[0] == "--samples":
        samples = Path(args[1])
        args = args[2:]
    elif args[0] == "--walked":
        walked = True
        args = args[1:]
    image, megabytes = args[0], int(args[1])
    total = megabytes << 20
    if samples:
        files = sorted((p.name, p.read_bytes()) for p in samples.iterdir() if p.name != "manifest.txt")
    else:
        files = made_files()
    rnd = random.Random(2)
    counts = {}
    with open(image, "wb") as out:
        at = 0
        while True:
            name, data = pick(rnd, files, walked)
            gap = rnd.randrange(0, 8) * SECTOR
            size = (len(data) + SECTOR - 1) // SECTOR * SECTOR
            if at + gap + size > total:
                break
            out.write(rnd.randbytes(gap))
            out.write(data + bytes(size - len(data)))
            at += gap + size
            counts[name] = counts.get(name, 0) + 1
        out.write(rnd.randbytes(total - at))
    for name, count in sorted(counts.items()):
        print(f"{count:6d} {name}")
    print(f"{sum(counts.values()):6d} files in {megabytes} MiB")


if __name__ == "__main__":
    main()
