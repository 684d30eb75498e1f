#!/usr/bin/env python3
"""What a Disk Deep Scan with all 41 types finds in 1 GiB of seeded random
bytes, as encrypted or compressed data lies on disks: every find there is a
chance match of a signature. Prints, per type, the finds and the bytes they
claim beside a bound that only a chance match the type's checks let through
could break, and ends with status 1 when one is broken.

  bench/deepscan_worker/chance_finds.py [--build DIR] [--mib N] [--seed S]

The image is made once (AES-128 in counter mode over zeros, keyed by the
seed) as build/bench-data/deepscan-random-SEED-N.img. --build takes
bench_deepscan_worker from another bench build tree (as bench/table.py
does); by default it is build/bench of this checkout, which must be built.

The bounds, for 1 GiB (2,097,152 sectors; scaled with --mib):
- mp3: a frame sync (FF FA or FF FB) begins 2 sectors in 65,536, but starts
  a song only with three more frames after it that agree with it (about 51
  bits, see chance-finds.md): none are expected. The bound is the one kept
  from when a lone frame was a find (64 expected then): 128 finds, and 4,096
  bytes a find;
- every other type: no find. Each has a signature and checks that random
  bytes pass less than once in 2^48 sectors (see chance-finds.md).
"""
import argparse
import collections
import subprocess
import sys
from pathlib import Path

sys.dont_write_bytecode = True  # no cache folder left in the checkout
from recall import carved_files  # noqa: E402

ROOT = Path(__file__).resolve().parent.parent.parent
DATA = ROOT / "build" / "bench-data"
SECTOR = 512
MP3 = 25
EXTENSIONS = ("doc xls ppt vsd flv ani mp4 zip rar cab max 3ds cdr jpg gif wmf emf png bmp cur ico jar wma wmv mp3 "
              "mov mid wav avi pst msi htm 3gp4 hlp chm swf tif docx xlsx pptx maya").split()


def random_image(mib: int, seed: int) -> Path:
    path = DATA / f"deepscan-random-{seed}-{mib}.img"
    if path.exists():
        return path
    DATA.mkdir(parents=True, exist_ok=True)
    part = path.with_suffix(".part")
    with open(part, "wb") as out:
        zeros = subprocess.Popen(["head", "-c", str(mib << 20), "/dev/zero"], stdout=subprocess.PIPE)
        subprocess.run(["openssl", "enc", "-aes-128-ctr", "-K", f"{seed:032x}", "-iv", "0" * 32, "-nosalt"],
                       stdin=zeros.stdout, stdout=out, check=True)
        zeros.wait()
    part.rename(path)
    return path


def disk_arguments(doc):
    """The options of a scan of a seeded disk that a script makes: the build
    tree, the disk's size and its seed."""
    parser = argparse.ArgumentParser(description=doc, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", type=Path, default=ROOT / "build" / "bench")
    parser.add_argument("--mib", type=int, default=1024)
    parser.add_argument("--seed", type=int, default=1)
    return parser.parse_args()


def main():
    args = disk_arguments(__doc__)
    image = random_image(args.mib, args.seed)
    finds = collections.Counter()
    claimed = collections.Counter()
    for kind, _, size in carved_files(args.build.resolve(), image):
        finds[kind] += 1
        claimed[kind] += size
    scale = args.mib / 1024
    broken = False
    print(f"{image.name}: {image.stat().st_size // SECTOR:,} sectors of random bytes")
    print(f"{'type':5s} {'finds':>6s} {'bound':>6s} {'bytes':>14s} {'bound':>10s}")
    for number, extension in enumerate(EXTENSIONS, start=1):
        find_bound = round(128 * scale) if number == MP3 else 0
        byte_bound = find_bound * 4096
        over = finds[number] > find_bound or claimed[number] > byte_bound
        broken |= over
        print(f"{extension:5s} {finds[number]:6d} {find_bound:6d} {claimed[number]:14,d} {byte_bound:10,d}"
              + ("  BOUND BROKEN" if over else ""))
    print(f"all types: {sum(finds.values())} finds, {sum(claimed.values()):,} bytes claimed")
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
