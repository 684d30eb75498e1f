#!/usr/bin/env python3
"""Writes the deep-scan benchmark image: a disk of many distinct files, each
made by the encoders users have, laid one after another on sector
boundaries with a few sectors of random bytes between them.

  make_corpus.py IMAGE MEGABYTES
  make_corpus.py --songs IMAGE MEGABYTES

The files are made first into IMAGE's folder, under corpus-files/ (kept, so
a second run only lays them out again), each type until its share of the
image is filled:

- mp3 (38%): songs of 2.5 to 5 minutes by ffmpeg's LAME encoder, 128 to 320
  kbit/s at 44.1 or 48 kHz, with ID3v2 tags; three in four without a
  Xing/Info header (-write_xing 0, as most encoders and rippers leave them),
  one in three with a cover picture in the tag, some with an ID3v1 tag;
- jpg (22%), png, gif, bmp, tif: photos and pictures by ImageMagick, each its
  own crop, size, colouring and quality of a few fractal scenes;
- mp4 (MSNV and ISO brands), 3gp, wmv, avi, flv, mov, wav and wma by ffmpeg,
  from its test pictures and tones, each with its own length and rate;
- zip archives of text and pictures by zip, cab by gcab;
- doc, docx, xls and xlsx by LibreOffice, with text, tables and pictures.

--songs makes an image of songs alone, under songs-files/, none of them with
a Xing/Info header (the size header that encoders leave out with
-write_xing 0): CBR at 128 to 320 kbit/s and one in five VBR, at 44.1 or 48
kHz, with an ID3v2 tag but for one in five (a bare stream of frames), a
cover picture in one in three tags, some with an ID3v1 tag.

Beside IMAGE it writes IMAGE's name with .txt, one line per placed file:
"place OFFSET TYPE BYTES FILE". Prints how many files of each type it placed
and their bytes.
"""
import base64
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

SECTOR = 512
WORKERS = 3
WORDS = ("recovery disk sector volume report budget meeting holiday photo music invoice project summary "
         "table figure quarter market sales team north south plan draft final review notes list").split()


def run(*cmd, cwd=None):
    done = subprocess.run([str(c) for c in cmd], cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if done.returncode != 0:
        sys.exit(f"failed: {' '.join(map(str, cmd))}\n{done.stderr.decode(errors='replace')}")


def ffmpeg(*args):
    run("ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-bitexact", *args)


def text(rnd, words):
    return " ".join(rnd.choice(WORDS) for _ in range(words))


# ------------------------------------------------------------------ audio

def tones(rnd, seconds, rate):
    """Two tones and a coloured noise, mixed to stereo: distinct for every file."""
    f1, f2 = rnd.randrange(110, 880), rnd.randrange(110, 880)
    colour = rnd.choice(("pink", "brown", "white"))
    amp = rnd.uniform(0.05, 0.3)
    inputs = ["-f", "lavfi", "-i", f"sine=frequency={f1}:duration={seconds}:sample_rate={rate}",
              "-f", "lavfi", "-i", f"sine=frequency={f2}:duration={seconds}:sample_rate={rate}",
              "-f", "lavfi", "-i",
              f"anoisesrc=duration={seconds}:color={colour}:amplitude={amp:.3f}:seed={rnd.randrange(1 << 30)}"
              f":sample_rate={rate}"]
    mix = "[0][1][2]amix=inputs=3,aformat=channel_layouts=stereo[a]"
    return inputs, mix


def song(i, path, rnd, work, codec, id3v2=True):
    """A song by LAME through ffmpeg, its codec options from codec(rnd); with
    an ID3v2 tag (a cover picture in one in three) unless told otherwise."""
    rate = rnd.choice((44100, 44100, 48000))
    inputs, mix = tones(rnd, rnd.randrange(150, 300), rate)
    tags = ["-id3v2_version", rnd.choice(("3", "4")) if id3v2 else "0", "-metadata", f"title={text(rnd, 3)}",
            "-metadata", f"artist={text(rnd, 2)}", "-metadata", f"album={text(rnd, 2)}",
            "-metadata", f"track={i % 14 + 1}"]
    options = codec(rnd)
    if rnd.random() < 0.3:
        tags += ["-write_id3v1", "1"]
    maps = ["-map", "[a]"]
    if id3v2 and i % 3 == 0:
        cover = work / "cover.jpg"
        run("convert", "-seed", str(i), "-size", "500x500", "plasma:fractal", "-quality", "85", cover)
        inputs += ["-i", cover]
        maps += ["-map", "3:v", "-c:v", "copy", "-metadata:s:v", "comment=Cover (front)"]
    ffmpeg(*inputs, "-filter_complex", mix, *maps, "-c:a", "libmp3lame", *options, *tags, path)


def cbr(rnd):
    return ["-b:a", f"{rnd.choice((128, 160, 192, 192, 256, 320))}k", "-write_xing", "0"]


def mp3(i, path, rnd, work):
    # Three in four without a Xing/Info header, one with it.
    with_header = lambda r: r.choice((["-b:a", "192k"], ["-q:a", "2"], ["-q:a", "4"]))
    song(i, path, rnd, work, with_header if i % 4 == 3 else cbr)


def headerless(i, path, rnd, work):
    """A song without a size header, as encoders that write no Xing/Info frame
    leave it: one in five VBR, one in five a bare stream without an ID3v2 tag."""
    vbr = lambda r: ["-q:a", r.choice(("2", "4")), "-write_xing", "0"]
    song(i, path, rnd, work, vbr if i % 5 == 2 else cbr, id3v2=i % 5 != 4)


def wav(i, path, rnd, work):
    inputs, mix = tones(rnd, rnd.randrange(10, 50), rnd.choice((22050, 44100, 48000)))
    ffmpeg(*inputs, "-filter_complex", mix, "-map", "[a]", path)


def wma(i, path, rnd, work):
    inputs, mix = tones(rnd, rnd.randrange(60, 200), 44100)
    ffmpeg(*inputs, "-filter_complex", mix, "-map", "[a]", "-c:a", "wmav2",
           "-b:a", f"{rnd.choice((64, 96, 128, 160))}k", path)


# ------------------------------------------------------------------ video

def clip(rnd, size, seconds):
    source = rnd.choice(("testsrc", "testsrc2", "smptehdbars", "rgbtestsrc", "gradients"))
    video = ["-f", "lavfi", "-i", f"{source}=rate={rnd.choice((15, 25, 30))}:size={size}"]
    audio = ["-f", "lavfi", "-i", f"sine=frequency={rnd.randrange(200, 900)}"]
    return video + audio + ["-t", str(seconds), "-vf", f"scale={size.replace('x', ':')},format=yuv420p"]


def mp4(i, path, rnd, work):
    brand = ["-brand", "MSNV"] if i % 2 == 0 else []
    ffmpeg(*clip(rnd, rnd.choice(("640x480", "800x600", "1280x720")), rnd.randrange(15, 45)), "-c:v", "mpeg4",
           "-b:v", f"{rnd.randrange(800, 2000)}k", "-c:a", "aac", "-b:a", "128k", *brand, "-f", "mp4", path)


def gp3(i, path, rnd, work):
    ffmpeg(*clip(rnd, "176x144", rnd.randrange(20, 90)), "-c:v", "h263", "-b:v", f"{rnd.randrange(200, 400)}k",
           "-ar", "22050", "-ac", "1", "-c:a", "aac", "-b:a", "32k",
           "-brand", "3gp4", "-f", "3gp", path)


def wmv(i, path, rnd, work):
    ffmpeg(*clip(rnd, rnd.choice(("320x240", "640x480")), rnd.randrange(20, 60)), "-c:v", "wmv2",
           "-b:v", f"{rnd.randrange(400, 1200)}k", "-c:a", "wmav2", "-b:a", "96k", path)


def avi(i, path, rnd, work):
    ffmpeg(*clip(rnd, rnd.choice(("320x240", "640x480")), rnd.randrange(8, 20)), "-c:v", "mjpeg",
           "-q:v", str(rnd.randrange(4, 10)), "-c:a", "pcm_s16le", path)


def flv(i, path, rnd, work):
    ffmpeg(*clip(rnd, rnd.choice(("320x240", "480x360")), rnd.randrange(20, 60)), "-c:v", "flv1",
           "-b:v", f"{rnd.randrange(300, 900)}k", "-c:a", "libmp3lame", "-b:a", "64k", "-ar", "44100", path)


def mov(i, path, rnd, work):
    ffmpeg(*clip(rnd, rnd.choice(("640x480", "1280x720")), rnd.randrange(10, 30)), "-c:v", "mpeg4",
           "-b:v", f"{rnd.randrange(1000, 2500)}k", "-c:a", "aac", "-f", "mov", path)


# ------------------------------------------------------------------ pictures

SCENES = 4
SCENE_FOLDER = Path()  # set by main


def scene(n):
    """A large fractal scene that the pictures are cut from, made once."""
    path = SCENE_FOLDER / f"scene{n}.mpc"
    if not path.exists():
        run("convert", "-seed", str(100 + n), "-size", "3200x2400", "plasma:fractal", path)
    return path


def cut(rnd, work, width, height):
    """A crop of a scene, scaled and coloured its own way."""
    w, h = rnd.randrange(800, 3200), rnd.randrange(600, 2400)
    x, y = rnd.randrange(0, 3200 - w + 1), rnd.randrange(0, 2400 - h + 1)
    return [scene(rnd.randrange(SCENES)), "-crop", f"{w}x{h}+{x}+{y}", "+repage",
            "-resize", f"{width}x{height}!",
            "-modulate", f"{rnd.randrange(80, 120)},{rnd.randrange(60, 140)},{rnd.randrange(60, 140)}"]


def jpg(i, path, rnd, work):
    width, height = rnd.choice(((4000, 3000), (3264, 2448), (2592, 1944), (2048, 1536), (1600, 1200), (1024, 768)))
    if rnd.random() < 0.2:
        width, height = height, width
    # A camera's sensor noise, which makes a photo's size.
    noise = ["-attenuate", f"{rnd.uniform(0.3, 0.5):.2f}", "+noise", "Gaussian"]
    run("convert", *cut(rnd, work, width, height), *noise, "-quality", str(rnd.randrange(80, 96)), path)


def png(i, path, rnd, work):
    size = rnd.choice(((1920, 1080), (1280, 800), (1024, 768), (800, 600)))
    extra = ["-colors", "256"] if rnd.random() < 0.3 else []
    run("convert", *cut(rnd, work, *size), *extra, path)


def gif(i, path, rnd, work):
    size = rnd.choice(((640, 480), (400, 300), (320, 240)))
    run("convert", *cut(rnd, work, *size), "-colors", str(rnd.choice((32, 64, 128, 256))), path)


def bmp(i, path, rnd, work):
    run("convert", *cut(rnd, work, *rnd.choice(((1024, 768), (800, 600), (640, 480)))), f"bmp3:{path}")


def tif(i, path, rnd, work):
    run("convert", *cut(rnd, work, *rnd.choice(((1200, 900), (800, 600)))), "-compress",
        rnd.choice(("none", "lzw")), path)


# ------------------------------------------------------------------ archives and documents

def zipped(i, path, rnd, work):
    folder = work / "zip"
    folder.mkdir()
    for n in range(rnd.randrange(3, 12)):
        (folder / f"{rnd.choice(WORDS)}{n}.txt").write_text(text(rnd, rnd.randrange(2000, 60000)))
    for n in range(rnd.randrange(1, 4)):
        run("convert", *cut(rnd, work, 1024, 768), "-quality", "85", folder / f"photo{n}.jpg")
    run("zip", "-q", "-r", path, ".", cwd=folder)


def cab(i, path, rnd, work):
    names = []
    for n in range(rnd.randrange(2, 6)):
        name = f"{rnd.choice(WORDS)}{n}.txt"
        (work / name).write_text(text(rnd, rnd.randrange(20000, 120000)))
        names.append(name)
    run("gcab", "-c", "-z", path, *names, cwd=work)


def html(rnd, work, pictures):
    parts = [f"<html><body><h1>{text(rnd, 4)}</h1>"]
    for n in range(rnd.randrange(4, 30)):
        parts.append(f"<p>{text(rnd, rnd.randrange(40, 300))}</p>")
        if n < pictures:
            photo = work / f"p{n}.jpg"
            run("convert", *cut(rnd, work, 640, 480), "-quality", "80", photo)
            parts.append(f'<img src="data:image/jpeg;base64,{base64.b64encode(photo.read_bytes()).decode()}">')
    rows = "".join(f"<tr><td>{text(rnd, 2)}</td><td>{rnd.randrange(10**6)}</td></tr>"
                   for _ in range(rnd.randrange(5, 60)))
    parts.append(f"<table>{rows}</table></body></html>")
    return "".join(parts)


def csv(rnd):
    columns = rnd.randrange(4, 12)
    lines = [",".join(f"{rnd.choice(WORDS)}{c}" for c in range(columns))]
    for _ in range(rnd.randrange(200, 5000)):
        lines.append(",".join(str(rnd.randrange(10**7)) if c else text(rnd, 2) for c in range(columns)))
    return "\n".join(lines) + "\n"


OFFICE = {"doc": "doc:MS Word 97", "docx": "docx:MS Word 2007 XML",
          "xls": "xls:MS Excel 97", "xlsx": "xlsx:Calc MS Excel 2007 XML"}


def office_batch(kind, first, count, folder):
    """LibreOffice converts a batch of sources in one run."""
    with tempfile.TemporaryDirectory() as tmp:
        work = Path(tmp)
        sources = []
        for i in range(first, first + count):
            r = random.Random(f"{kind}{i}")
            if kind.startswith("doc"):
                source = work / f"{i:04d}.html"
                source.write_text(html(r, work, r.randrange(0, 4)))
            else:
                source = work / f"{i:04d}.csv"
                source.write_text(csv(r))
            sources.append(source)
        infilter = ["--infilter=HTML (StarWriter)"] if kind.startswith("doc") else []
        profile = f"-env:UserInstallation=file://{work}/profile"
        run("soffice", profile, "--headless", *infilter, "--convert-to", OFFICE[kind], "--outdir", folder, *sources)


# ------------------------------------------------------------------ the plan

# type: (maker, share of the image)
TYPES = {
    "mp3": (mp3, 0.38), "jpg": (jpg, 0.22), "png": (png, 0.04), "gif": (gif, 0.01), "bmp": (bmp, 0.02),
    "tif": (tif, 0.01), "mp4": (mp4, 0.05), "3gp": (gp3, 0.01), "wmv": (wmv, 0.03), "avi": (avi, 0.03),
    "flv": (flv, 0.02), "mov": (mov, 0.02), "wav": (wav, 0.03), "wma": (wma, 0.02), "zip": (zipped, 0.06),
    "cab": (cab, 0.005), "doc": (None, 0.005), "docx": (None, 0.005), "xls": (None, 0.005), "xlsx": (None, 0.005),
}


# --songs: the songs alone.
SONGS = {"mp3": (headerless, 1.0)}


def make_one(maker, kind, i, folder):
    path = folder / f"{i:04d}.{kind}"
    if path.exists():
        return path.stat().st_size
    with tempfile.TemporaryDirectory(dir=folder.parent) as tmp:
        work = Path(tmp) / "work"
        work.mkdir()
        part = Path(tmp) / path.name
        maker(i, part, random.Random(f"{kind}{i}"), work)
        part.rename(path)
    return path.stat().st_size


def make_type(pool, plan, kind, budget, root):
    """Files of one type, a batch at a time, until they fill the budget."""
    maker, _ = plan[kind]
    folder = root / kind
    folder.mkdir(parents=True, exist_ok=True)
    made, i, batch = 0, 0, 12
    while made < budget:
        if maker is None:
            missing = [n for n in range(i, i + batch) if not (folder / f"{n:04d}.{kind}").exists()]
            if missing:
                office_batch(kind, i, batch, folder)
            made += sum((folder / f"{n:04d}.{kind}").stat().st_size for n in range(i, i + batch))
        else:
            made += sum(pool.map(lambda n: make_one(maker, kind, n, folder), range(i, i + batch)))
        i += batch
    return i


def main():
    args = sys.argv[1:]
    songs = args[:1] == ["--songs"]
    args = args[1:] if songs else args
    if len(args) != 2:
        sys.exit(__doc__)
    image, megabytes = Path(args[0]).resolve(), int(args[1])
    plan = SONGS if songs else TYPES
    for tool in ("ffmpeg", "convert") if songs else ("ffmpeg", "convert", "zip", "gcab", "soffice"):
        if not shutil.which(tool):
            sys.exit(f"{tool} is missing: tools/setup bench installs what the corpus needs")
    total = megabytes << 20
    root = image.parent / ("songs-files" if songs else "corpus-files")
    global SCENE_FOLDER
    SCENE_FOLDER = root / "scenes"
    SCENE_FOLDER.mkdir(parents=True, exist_ok=True)
    with ThreadPoolExecutor(WORKERS) as pool:
        # The scenes first, so that no two workers make one of them at once.
        if not songs:
            list(pool.map(scene, range(SCENES)))
        counts = {}
        for kind, (_, share) in plan.items():
            started = time.monotonic()
            counts[kind] = make_type(pool, plan, kind, share * total, root)
            print(f"made {counts[kind]} {kind} files in {time.monotonic() - started:.0f} s", file=sys.stderr)
    files = sorted(p for kind, count in counts.items() for p in sorted((root / kind).iterdir())[:count])
    rnd = random.Random(2)
    rnd.shuffle(files)
    placed, at, lines = {}, 0, []
    part = image.with_suffix(".part")
    with open(part, "wb") as out:
        for path in files:
            data = path.read_bytes()
            gap = rnd.randrange(0, 8) * SECTOR
            size = (len(data) + SECTOR - 1) // SECTOR * SECTOR
            if at + gap + size > total:
                continue
            out.write(rnd.randbytes(gap))
            out.write(data + bytes(size - len(data)))
            kind = path.suffix[1:]
            lines.append(f"place {at + gap} {kind} {len(data)} {path.relative_to(root)}")
            at += gap + size
            n, b = placed.get(kind, (0, 0))
            placed[kind] = (n + 1, b + len(data))
        out.write(rnd.randbytes(total - at))
    image.with_suffix(".txt").write_text("\n".join(lines) + "\n")
    part.rename(image)
    for kind, (n, b) in sorted(placed.items(), key=lambda kv: -kv[1][1]):
        print(f"{n:6d} {kind:5s} {b / 1e6:9.1f} MB")
    print(f"{sum(n for n, _ in placed.values()):6d} files in {megabytes} MiB")


if __name__ == "__main__":
    main()
