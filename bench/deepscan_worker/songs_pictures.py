#!/usr/bin/env python3
"""What a Disk Deep Scan with all 41 types carves from a disk of 16-bit WAV
songs and 24-bit BMP pictures laid back to back: every one of them carved
from its first byte at exactly its length, and how many other finds there
are (per type, and per GiB of the disk). The samples and pixels of such files
hold the two bytes of an mp3 frame sync at thousands of sector starts per
GiB; none of those is a song. Ends with status 1 when a file is not carved
exactly or there are more than 8 other finds per GiB.

  bench/deepscan_worker/songs_pictures.py [--build DIR] [--mib N] [--seed S]

The songs (2.5 to 5 minutes, 44.1 or 48 kHz stereo: two tones and a
coloured noise, by ffmpeg) and pictures (crops of fractal scenes, 640x480 to
1024x768, by ImageMagick, as make_corpus.py makes its bmp files) are made
once under build/bench-data/songs-pictures-files/, each from the seed and its
number, about half the disk's bytes each; the disk is
build/bench-data/songs-pictures-SEED-N.img, the files in a shuffled order on
sector boundaries, each padded with zeros to its last sector, and its .txt
lists where each lies. --build takes bench_deepscan_worker from another bench
build tree (as bench/table.py does); by default it is build/bench of this
checkout, which must be built.
"""
import collections
import random
import sys
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

sys.dont_write_bytecode = True  # no cache folder left in the checkout
import make_corpus  # noqa: E402
from chance_finds import disk_arguments  # noqa: E402
from recall import TYPE_OF, carved_files, placed_files  # noqa: E402

ROOT = Path(__file__).resolve().parent.parent.parent
DATA = ROOT / "build" / "bench-data"
SECTOR = 512
GIB = 1 << 30


def song(path, rnd):
    inputs, mix = make_corpus.tones(rnd, rnd.randrange(150, 300), rnd.choice((44100, 48000)))
    make_corpus.ffmpeg(*inputs, "-filter_complex", mix, "-map", "[a]", "-c:a", "pcm_s16le", path)


def picture(path, rnd, work):
    make_corpus.bmp(0, path, rnd, work)


def make(folder, kind, i, seed):
    path = folder / f"{seed}-{i:04d}.{kind}"
    if not path.exists():
        part = path.with_suffix(".part." + kind)
        rnd = random.Random(f"{kind}{seed}-{i}")
        work = folder / f"work-{kind}-{i}"
        work.mkdir(exist_ok=True)
        song(part, rnd) if kind == "wav" else picture(part, rnd, work)
        work.rmdir()
        part.rename(path)
    return path


def make_files(mib, seed):
    folder = DATA / "songs-pictures-files"
    folder.mkdir(parents=True, exist_ok=True)
    make_corpus.SCENE_FOLDER = folder / "scenes"
    make_corpus.SCENE_FOLDER.mkdir(exist_ok=True)
    files = []
    with ThreadPoolExecutor(make_corpus.WORKERS) as pool:
        list(pool.map(make_corpus.scene, range(make_corpus.SCENES)))
        for kind in ("wav", "bmp"):
            made, i = 0, 0
            while made < (mib << 20) // 2:
                batch = list(pool.map(lambda n: make(folder, kind, n, seed), range(i, i + 6)))
                files += batch
                made += sum(p.stat().st_size for p in batch)
                i += 6
    return files


def disk(mib, seed):
    image = DATA / f"songs-pictures-{seed}-{mib}.img"
    if image.exists():
        return image
    files = make_files(mib, seed)
    random.Random(seed).shuffle(files)
    total, at, lines = mib << 20, 0, []
    part = image.with_suffix(".part")
    with open(part, "wb") as out:
        for path in files:
            data = path.read_bytes()
            size = (len(data) + SECTOR - 1) // SECTOR * SECTOR
            if at + size > total:
                continue
            out.write(data + bytes(size - len(data)))
            lines.append(f"place {at} {path.suffix[1:]} {len(data)} {path.name}")
            at += size
        out.write(bytes(total - at))
    image.with_suffix(".txt").write_text("\n".join(lines) + "\n")
    part.rename(image)
    return image


def main():
    args = disk_arguments(__doc__)
    image = disk(args.mib, args.seed)
    placed = placed_files(image)
    carved = carved_files(args.build.resolve(), image)
    at = {(offset, kind): size for kind, offset, size in carved}
    starts = {offset for offset, _, _ in placed}
    exact = collections.Counter()
    for offset, kind, size in placed:
        exact[kind] += at.get((offset, TYPE_OF[kind])) == size
    others = collections.Counter(kind for kind, offset, _ in carved if offset not in starts)
    gib = image.stat().st_size / GIB
    print(f"{image.name}: {len(placed)} files placed")
    for kind in ("wav", "bmp"):
        count = sum(k == kind for _, k, _ in placed)
        print(f"{kind}: {count} placed, {exact[kind]} carved exactly")
    names = {number: kind for kind, number in TYPE_OF.items()}
    per_gib = sum(others.values()) / gib
    print(f"other finds: {sum(others.values())} ({per_gib:.1f} per GiB)"
          + "".join(f", {names[k]} {n}" for k, n in sorted(others.items())))
    broken = sum(exact.values()) < len(placed) or per_gib > 8
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
