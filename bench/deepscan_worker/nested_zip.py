#!/usr/bin/env python3
"""A Disk Deep Scan of a disk that holds a large archive inside an archive:
a war of about 52 MB written through a stream that cannot seek (its entries'
sizes in data descriptors after their data, as the JDK's jar tool and
office suites write them), whose deflated entry is a jar of fifty 1 MiB
files that do not compress, at 1 MiB of a 128 MiB disk of seeded random
bytes. The deflate stream keeps the jar in stored blocks, its local headers
and all. Prints what is carved from the war's first sector beside its
length, and the scan's time beside `cat` of the same disk: the median of
RUNS runs of each, in turn, the order of the two changing every run.

  bench/deepscan_worker/nested_zip.py [--build DIR] [--runs RUNS]

The disk is made once under build/bench-data (nested-zip.img). --build takes
bench_deepscan_worker from another bench build tree (as bench/table.py
does); by default it is build/bench of this checkout, which must be built.
"""
import argparse
import io
import random
import statistics
import subprocess
import sys
import time
import zipfile
from pathlib import Path

sys.dont_write_bytecode = True  # no cache folder left in the checkout
from recall import carved_files  # noqa: E402

ROOT = Path(__file__).resolve().parent.parent.parent
DATA = ROOT / "build" / "bench-data"
sys.path.insert(0, str(ROOT / "tests" / "fixtures"))
from deepscan_samples import Unseekable  # noqa: E402
MIB = 1 << 20


def war():
    rnd = random.Random(89)
    inner = io.BytesIO()
    with zipfile.ZipFile(inner, "w", zipfile.ZIP_STORED) as z:
        for n in range(50):
            z.writestr(f"res/part{n}.bin", rnd.randbytes(MIB))
    out = io.BytesIO()
    with zipfile.ZipFile(Unseekable(out), "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\n\r\n")
        z.writestr("WEB-INF/lib/inner.jar", inner.getvalue())
    return out.getvalue()


def disk():
    image = DATA / "nested-zip.img"
    length = DATA / "nested-zip.txt"
    if not image.exists():
        DATA.mkdir(parents=True, exist_ok=True)
        random_bytes = subprocess.run(["openssl", "enc", "-aes-128-ctr", "-K", f"{89:032x}", "-iv", "0" * 32,
                                       "-nosalt"], input=bytes(128 * MIB), capture_output=True, check=True).stdout
        data = bytearray(random_bytes[:128 * MIB])
        archive = war()
        data[MIB:MIB + len(archive)] = archive
        image.write_bytes(bytes(data))
        length.write_text(f"{len(archive)}\n")
    return image, int(length.read_text())


def seconds(command):
    start = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", type=Path, default=ROOT / "build" / "bench")
    parser.add_argument("--runs", type=int, default=7)
    args = parser.parse_args()
    build = args.build.resolve()
    image, war_bytes = disk()
    carved = [size for kind, offset, size in carved_files(build, image) if offset == MIB]
    print(f"{war_bytes:,}-byte war at 1 MiB; carved from there: "
          f"{', '.join(f'{size:,} bytes' for size in carved) or 'nothing'}")
    scan = [build / "bench/deepscan_worker/bench_deepscan_worker", image]
    cat = ["cat", image]
    times = {"scan": [], "cat": []}
    for run in range(args.runs):
        for name, command in (("scan", scan), ("cat", cat)) if run % 2 == 0 else (("cat", cat), ("scan", scan)):
            times[name].append(seconds(command))
    scan_s, cat_s = statistics.median(times["scan"]), statistics.median(times["cat"])
    print(f"scan {scan_s:.3f} s, cat {cat_s:.3f} s (medians of {args.runs}): {cat_s / scan_s:.2f}x cat")


if __name__ == "__main__":
    sys.exit(main())
