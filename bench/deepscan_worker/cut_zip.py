#!/usr/bin/env python3
"""What one streamed zip cut short costs a Disk Deep Scan to read: a jar of
about 125 KB written by the JDK's jar tool (its entries keep their sizes in
data descriptors after their data, as office suites write them too), cut
after its first 80,000 bytes, lies at 1 MiB of a 256 MiB disk of seeded
random bytes. Prints the bytes the scan read beyond the disk's own (every
sector is read once by the scan itself: the rest is what the zip's size rule
read on), and the zip carved from the cut jar, beside its entries that lie
whole before the cut.

  bench/deepscan_worker/cut_zip.py [--build DIR]

The jar and the disk are made once under build/bench-data (jar-files/,
cut-jar.img). The reads are the results of every read and pread64 call
(strace). --build takes bench_deepscan_worker from another bench build tree
(as bench/table.py does); by default it is build/bench of this checkout,
which must be built.
"""
import argparse
import random
import re
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path

sys.dont_write_bytecode = True  # no cache folder left in the checkout
from recall import carved_files  # noqa: E402

ROOT = Path(__file__).resolve().parent.parent.parent
DATA = ROOT / "build" / "bench-data"
MIB = 1 << 20
CUT = 80000
WORDS = "recovery disk sector volume report budget meeting holiday photo music invoice project".split()


def jar():
    path = DATA / "jar-files" / "streamed.jar"
    if path.exists():
        return path
    folder = path.parent / "content"
    rnd = random.Random(82)
    for n in range(12):
        part = folder / f"pkg/part{n}.txt"
        part.parent.mkdir(parents=True, exist_ok=True)
        text = " ".join(rnd.choice(WORDS) for _ in range(3000)) + rnd.randbytes(6000).hex()
        part.write_text(text)
    subprocess.run(["jar", "cf", path, "-C", folder, "."], check=True)
    return path


def disk():
    image = DATA / "cut-jar.img"
    if not image.exists():
        random_bytes = subprocess.run(["openssl", "enc", "-aes-128-ctr", "-K", f"{82:032x}", "-iv", "0" * 32,
                                       "-nosalt"], input=bytes(256 * MIB), capture_output=True, check=True).stdout
        data = bytearray(random_bytes[:256 * MIB])
        data[MIB:MIB + CUT] = jar().read_bytes()[:CUT]
        image.write_bytes(bytes(data))
    return image


def bytes_read(build, image):
    with tempfile.NamedTemporaryFile(mode="r", prefix="velmaris-strace-") as trace:
        subprocess.run(["strace", "-f", "-e", "trace=read,pread64", "-o", trace.name,
                        build / "bench/deepscan_worker/bench_deepscan_worker", image],
                       check=True, stdout=subprocess.DEVNULL)
        return sum(int(m.group(1)) for line in trace for m in [re.search(r"= (\d+)$", line.strip())] if m)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", type=Path, default=ROOT / "build" / "bench")
    args = parser.parse_args()
    image = disk()
    with zipfile.ZipFile(jar()) as z:
        whole = [i for i in z.infolist() if i.header_offset + 30 + len(i.filename) + i.compress_size + 16 <= CUT]
        before = max(i.header_offset + 30 + len(i.filename.encode()) + len(i.extra) + i.compress_size + 16
                     for i in whole)
    carved = [size for kind, offset, size in carved_files(args.build.resolve(), image) if offset == MIB]
    extra = bytes_read(args.build.resolve(), image) - image.stat().st_size
    print(f"{jar().stat().st_size:,}-byte jar cut at {CUT:,} bytes; its {len(whole)} entries before the cut end at "
          f"{before:,}")
    print(f"carved from it: {', '.join(f'{size:,} bytes' for size in carved) or 'nothing'}")
    print(f"read beyond the disk's {image.stat().st_size:,} bytes: {extra:,} ({extra / MIB:.1f} MiB)")


if __name__ == "__main__":
    sys.exit(main())
