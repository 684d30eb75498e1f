#!/usr/bin/env python3
"""What the deep scan carves of the songs of a corpus image, beside what
make_corpus.py placed there (its IMAGE.txt): one Disk Deep Scan with all 41
types by bench_deepscan_worker, then for the mp3 files

  placed     the songs and their bytes;
  carved     the mp3 files carved and their bytes: what Save Files writes
             for them (each file's size, as far as the image holds it);
  songs      carved whole (a file from the song's first byte, of its
             length), from their first byte at another length, only from a
             later place (their start not recognised), or missed;
  files      more than one from a song (its frames carved again), and
             outside every song (a frame sync pattern in other bytes);

and then, for every type placed, the files placed and how many of them a
file of their type was carved from (at their first byte), how many of those
at exactly their length, and how many a file of another type only (a docx
carved as zip, say).

  bench/deepscan_worker/recall.py [--build DIR] IMAGE

--build takes bench_deepscan_worker from another bench build tree (as
bench/table.py does); by default it is build/bench of this checkout, which
must be built (cmake --preset bench && cmake --build --preset bench).
"""
import argparse
import bisect
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent.parent
MP3 = 25


# The type numbers of the corpus's kinds (its 3gp files are of the 3gp4 brand).
TYPE_OF = {kind: number for number, kind in enumerate(
    ("doc xls ppt vsd flv ani mp4 zip rar cab max 3ds cdr jpg gif wmf emf png bmp cur ico jar wma wmv mp3 mov mid "
     "wav avi pst msi htm 3gp hlp chm swf tif docx xlsx pptx maya").split(), start=1)}


def placed_files(image: Path):
    """(offset, kind, size) of every file placed."""
    files = []
    for line in image.with_suffix(".txt").read_text().splitlines():
        what, offset, kind, size, _ = line.split()
        if what == "place":
            files.append((int(offset), kind, int(size)))
    return files


def carved_files(build: Path, image: Path):
    """(type, offset, size) of every file carved."""
    with tempfile.NamedTemporaryFile(mode="r", prefix="velmaris-carved-") as listing:
        subprocess.run([build / "bench/deepscan_worker/bench_deepscan_worker", image, listing.name], check=True,
                       stdout=subprocess.DEVNULL)
        return [tuple(map(int, line.split())) for line in listing.read().splitlines()]


def print_types(placed, carved):
    at = {}
    for kind, offset, size in carved:
        at.setdefault(offset, {})[kind] = size
    print(f"{'type':5s} {'placed':>7s} {'carved':>7s} {'exact':>7s} {'as other':>9s}")
    for kind in sorted({kind for _, kind, _ in placed}, key=lambda k: TYPE_OF[k]):
        mine = [(offset, size) for offset, k, size in placed if k == kind]
        own = sum(TYPE_OF[kind] in at.get(offset, {}) for offset, _ in mine)
        exact = sum(at.get(offset, {}).get(TYPE_OF[kind]) == size for offset, size in mine)
        other = sum(bool(set(at.get(offset, {})) - {TYPE_OF[kind]}) and TYPE_OF[kind] not in at.get(offset, {})
                    for offset, _ in mine)
        print(f"{kind:5s} {len(mine):7d} {own:7d} {exact:7d} {other:9d}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", type=Path, default=ROOT / "build" / "bench")
    parser.add_argument("image", type=Path)
    args = parser.parse_args()
    image_bytes = args.image.stat().st_size
    everything = placed_files(args.image)
    carved = carved_files(args.build.resolve(), args.image)
    songs = sorted((offset, size) for offset, kind, size in everything if kind == "mp3")
    files = sorted((offset, size) for kind, offset, size in carved if kind == MP3)
    starts = [offset for offset, _ in songs]
    found = [[] for _ in songs]  # the files that begin inside each song
    outside = 0
    for offset, size in files:
        i = bisect.bisect_right(starts, offset) - 1
        if i < 0 or offset >= starts[i] + songs[i][1]:
            outside += 1
        else:
            found[i].append((offset, size))
    whole = sum((start, size) in mine for (start, size), mine in zip(songs, found))
    from_start = sum(any(offset == start for offset, _ in mine) for (start, _), mine in zip(songs, found))
    missed = sum(not mine for mine in found)
    again = sum(max(0, len(mine) - 1) for mine in found)
    saved = sum(min(size, image_bytes - offset) for offset, size in files)
    placed = sum(size for _, size in songs)
    print(f"placed: {len(songs)} songs, {placed:,} bytes")
    print(f"carved: {len(files)} mp3 files ({len(files) / len(songs):.3f} per song), {saved:,} bytes "
          f"({saved / placed:.3f} of the songs' bytes)")
    print(f"songs: {whole} whole, {from_start - whole} from their first byte at another length, "
          f"{len(songs) - from_start - missed} only from a later place, {missed} missed")
    print(f"files: {again} more than one from a song, {outside} outside every song")
    print_types(everything, carved)

if __name__ == "__main__":
    sys.exit(main())
