#!/usr/bin/env python3
"""The speed table: every job of the program beside a reference tool doing
the same work, as whole processes, each pinned to the same processors, run in
turn after one warm-up run of each, the order of the two sides swapped from
one run to the next (ours first, then the reference first, ...), with the
medians and the median of the run-by-run ratios; the machine's load is
printed beside every row.

  bench/table.py [--runs N] [--cpus 2,3] [--busy N] [--build DIR] [--versus DIR] [JOB ...]

Builds the bench preset and the inputs it lacks (under build/bench-data, kept
for later runs). --build takes our side from another bench build tree (that
of an older commit with this bench/ folder copied in), to measure a change
against what came before it. --versus makes such a tree's side the
reference, in turn with ours: the ratio is then that older build's time over
ours (below 1: the change costs time). --busy N keeps N busy loops running on
the same processors meanwhile, as on a loaded machine. Jobs: %s.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field
from pathlib import Path
from typing import Callable, Optional

ROOT = Path(__file__).resolve().parent.parent
DATA = ROOT / "build" / "bench-data"
BIN = ROOT / "build" / "bench" / "bench"  # --build replaces it
MIB = 1 << 20


def sh(*cmd, **kw):
    subprocess.run([str(c) for c in cmd], check=True, **kw)


def sparse(path: Path, size: int):
    with open(path, "wb") as f:
        f.truncate(size)


@dataclass
class Job:
    name: str
    what: str
    goal: str
    ours: list
    reference: list  # one command, or a list of commands run one after another
    prepare: Callable[[], None] = lambda: None
    reset: Callable[[], None] = lambda: None  # before every run of either side, not timed
    check: Callable[[], None] = lambda: None  # after the warm-up run of ours
    note: str = ""
    shown: str = ""  # the line of our output that starts so is printed under the row
    # A step of ours beside commands of the reference: our output's line
    # that starts with `step` gives the step's seconds, to which the times of
    # our commands numbered in `step_ours` are added; set against the time of
    # the reference's commands numbered in `step_reference`, run by run.
    step: str = ""
    step_reference: tuple = (0,)
    step_ours: tuple = ()
    step_what: str = ""


@dataclass
class Run:
    seconds: float
    cpu_seconds: float  # user and system, all threads
    peak_mib: float
    output: str = ""
    parts: list = field(default_factory=list)  # the seconds of each command of a side


def timed(command, cpus, keep_output) -> Run:
    """One whole process, pinned, from its start to its end. What a reference
    prints goes to /dev/null, as in `cat image > /dev/null`."""
    # A process started from here would count this Python's memory in its
    # peak: GNU time starts it from its own small image and writes its peak.
    peak = tempfile.NamedTemporaryFile(prefix="velmaris-peak-")
    start = time.perf_counter()
    proc = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", peak.name, "taskset", "-c", cpus] +
                            [str(c) for c in command],
                            stdout=subprocess.PIPE if keep_output else subprocess.DEVNULL, stderr=subprocess.PIPE)
    out = proc.stdout.read() if keep_output else b""
    err = proc.stderr.read()
    _, status, usage = os.wait4(proc.pid, 0)
    seconds = time.perf_counter() - start
    peak_kib = int(Path(peak.name).read_text().split()[-1] or 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    text = out.decode(errors="replace")
    if proc.returncode != 0:
        sys.exit(f"failed ({proc.returncode}): {' '.join(map(str, command))}\n{text}{err.decode(errors='replace')}")
    return Run(seconds, usage.ru_utime + usage.ru_stime, peak_kib / 1024, text)


def timed_side(commands, cpus, keep_output) -> Run:
    """A side of one or more whole processes, one after another: their times
    added, the largest peak."""
    if not isinstance(commands[0], (list, tuple)):
        commands = [commands]
    runs = [timed(c, cpus, keep_output) for c in commands]
    return Run(sum(r.seconds for r in runs), sum(r.cpu_seconds for r in runs), max(r.peak_mib for r in runs),
               "".join(r.output for r in runs), [r.seconds for r in runs])


def load() -> str:
    return " ".join(Path("/proc/loadavg").read_text().split()[:3])


def measure(job: Job, runs: int, cpus: str):
    """Run i puts our side first when i is even and the reference first when
    it is odd, so that neither side always finds the caches and the machine
    as the other left them."""
    job.reset()
    warm = timed_side(job.ours, cpus, True)  # warm-up: inputs into the page cache
    job.check()
    job.reset()
    timed_side(job.reference, cpus, False)
    ours, ref = [], []
    for i in range(runs):
        order = ((ours, job.ours, True), (ref, job.reference, False))
        for results, command, keep in order if i % 2 == 0 else reversed(order):
            job.reset()
            results.append(timed_side(command, cpus, keep))
    job.reset()
    return ours, ref, warm.output


def report(job: Job, ours, ref, output):
    a = statistics.median(r.seconds for r in ours)
    b = statistics.median(r.seconds for r in ref)
    ratios = sorted(y.seconds / x.seconds for x, y in zip(ours, ref))
    ratio = statistics.median(ratios)
    cpu = statistics.median(y.cpu_seconds / max(x.cpu_seconds, 1e-6) for x, y in zip(ours, ref))
    peak = max(r.peak_mib for r in ours)
    print(f"| {job.name} | {job.what} | {a:.3f} | {b:.3f} | {ratio:.2f}x ({ratios[0]:.2f}-{ratios[-1]:.2f}) "
          f"| {cpu:.2f}x | {job.goal} | {peak:.1f} | {load()} |", flush=True)
    if job.note:
        print(f"|   | {job.note} | | | | | | | |", flush=True)
    for line in output.splitlines():
        if job.shown and line.startswith(job.shown):
            print(f"|   | ours: {line} | | | | | | | |", flush=True)
    if job.step:
        steps = [float(next(line for line in r.output.splitlines() if line.startswith(job.step)).split()[-1]) +
                 sum(r.parts[i] for i in job.step_ours) for r in ours]
        theirs = [sum(r.parts[i] for i in job.step_reference) for r in ref]
        ratios = sorted(y / x for x, y in zip(steps, theirs))
        print(f"|   | {job.step_what}: {statistics.median(steps):.3f} s against {statistics.median(theirs):.3f} s, "
              f"{statistics.median(ratios):.2f}x ({ratios[0]:.2f}-{ratios[-1]:.2f}) | | | | | | | |", flush=True)


# ---------------------------------------------------------------- the inputs

def disk_images():
    d = DATA / "diskcopy"
    source, target = d / "source.img", d / "target.img"
    if not source.exists():
        d.mkdir(parents=True, exist_ok=True)
        sh(ROOT / "bench/diskcopy/make-disk.sh", source)
    if not target.exists():
        sh("cp", source, target)
    return source, target


def check_disk_copy():
    source, target = disk_images()
    differing = subprocess.run(["cmp", "-l", source, target], stdout=subprocess.PIPE).stdout.splitlines()
    # The disk signature (bytes 441 to 444 counted from 1) is new on the copy.
    if any(int(line.split()[0]) not in range(441, 445) for line in differing):
        sys.exit("disk copy: the target differs from the source beyond the disk signature")


def media_image():
    image = DATA / "deepscan-corpus.img"
    if not image.exists():
        DATA.mkdir(parents=True, exist_ok=True)
        sh("python3", ROOT / "bench/deepscan_worker/make_corpus.py", image, "2048")
    return image


def songs_image():
    image = DATA / "deepscan-songs.img"
    if not image.exists():
        DATA.mkdir(parents=True, exist_ok=True)
        sh("python3", ROOT / "bench/deepscan_worker/make_corpus.py", "--songs", image, "800")
    return image


def save_volume():
    d = DATA / "save"
    if not (d / "save.img").exists():
        sh(ROOT / "bench/savefiles/make-volume.sh", d)
    return d


def volume_made_by(script: str, name: str, kept: str = ""):
    """The image `name` under the data folder, made by `script IMAGE` when
    missing, or when the folder `kept` the script also leaves is missing (a
    volume made before its deleted files were kept as plain files too is made
    again)."""
    image = DATA / name
    if not image.exists() or (kept and not (DATA / kept).exists()):
        DATA.mkdir(parents=True, exist_ok=True)
        sh(ROOT / script, image)
    return image


def search_image():
    """The 2 GiB disk of random bytes whose table was wiped
    (bench/partsearch/make-image.sh, as bench/partsearch/run.sh makes it)."""
    image = DATA / "partsearch2g.img"
    if not (DATA / "partsearch2g.img.expected").exists():
        DATA.mkdir(parents=True, exist_ok=True)
        sh(ROOT / "bench/partsearch/make-image.sh", image)
    return image


def fast_scan_volume():
    return volume_made_by("bench/fastscan/make-volume.sh", "fastscan.img", kept="fastscan-small")


def fat_minimum_volume():
    return volume_made_by("bench/fatmaint/make-volume.sh", "fat-minimum.img")


def tick_volume():
    """The NTFS volume of the 100,000-file tick disk (tests/ui/make-tick-disk.sh,
    as bench/ticks/run.sh makes it), as a file of its own."""
    disk, volume = DATA / "ticks" / "100000.img", DATA / "ticks" / "100000-volume.img"
    if not disk.exists():
        sh(ROOT / "tests/ui/make-tick-disk.sh", disk, "100000")
    if not volume.exists():
        layout = subprocess.run(["sfdisk", "-J", disk], stdout=subprocess.PIPE, check=True).stdout
        part = json.loads(layout)["partitiontable"]["partitions"][0]
        sh("dd", f"if={disk}", f"of={volume}", "bs=512", f"skip={part['start']}", f"count={part['size']}",
           "conv=sparse", "status=none")
    return volume


def listing_disk(kind: str, files: int):
    """The disk of a 4 GiB volume of `files` files and that volume as a file
    of its own (bench/listing/make-disk.sh; the largest NTFS one's MFT is
    generated, grow-mft.py)."""
    d = DATA / "listing"
    disk, volume = d / f"{kind}-{files or 'empty'}.img", d / f"{kind}-{files or 'empty'}-volume.img"
    if not disk.exists() or not volume.exists():
        how = "ntfs-generated" if kind == "ntfs" and files >= 1000000 else kind
        sh(ROOT / "bench/listing/make-disk.sh", how, files, disk, volume)
    return disk, volume


def listing_reads(disk: Path) -> int:
    out = subprocess.run([BIN / "listing/bench_listing", disk], stdout=subprocess.PIPE, check=True, text=True).stdout
    return int(next(line for line in out.splitlines() if line.startswith("listing read:")).split()[2])


def allocated_bytes(volume: Path, record: int) -> int:
    """The allocated size of the $DATA of an NTFS volume's system file, as ntfsinfo reads it."""
    out = subprocess.run(["ntfsinfo", "-f", "-i", str(record), volume], stdout=subprocess.PIPE, check=True,
                         text=True).stdout
    data = out[out.index("Dumping attribute $DATA"):]
    return int(next(line for line in data.splitlines() if "Allocated size:" in line).split()[2])


def fat_bytes(volume: Path) -> int:
    with open(volume, "rb") as f:
        boot = f.read(512)
    return int.from_bytes(boot[36:40], "little") * int.from_bytes(boot[11:13], "little")


def listing_check(job, kind: str, files: int):
    """After the warm-up: what one listing reads of the disk, beside the same
    disk with an empty volume and the volume's MFT and bitmap (FAT: its FAT);
    the run stops when it reads more than the empty disk's bytes, those and
    2 MiB."""
    def check():
        disk, volume = listing_disk(kind, files)
        ours, empty = listing_reads(disk), listing_reads(listing_disk(kind, 0)[0])
        metadata = allocated_bytes(volume, 0) + allocated_bytes(volume, 6) if kind == "ntfs" else fat_bytes(volume)
        bound = empty + metadata + 2 * MIB
        what = "MFT and bitmap" if kind == "ntfs" else "FAT"
        reads = (f"bytes read per listing {ours:,}; the same disk with an empty volume {empty:,}; {what} "
                 f"{metadata:,}; bound {bound:,}")
        job.note = f"{job.note}; {reads}" if job.note else reads
        if ours > bound:
            sys.exit(f"{job.name}: a listing reads {ours:,} bytes, more than {bound:,}")
    return check


def listing_jobs():
    out = []
    for kind, files in (("ntfs", 12500), ("ntfs", 50000), ("ntfs", 200000), ("ntfs", 1000000), ("fat32", 150000)):
        disk, volume = DATA / "listing" / f"{kind}-{files}.img", DATA / "listing" / f"{kind}-{files}-volume.img"
        generated = " (its MFT generated)" if files >= 1000000 else ""
        if kind == "ntfs":
            what = (f"One disk listing of a disk with a 4 GiB NTFS volume of {files:,} files{generated} vs "
                    "ntfsresize --info of the volume")
            reference = ["ntfsresize", "--info", "--force", "--no-progress-bar", volume]
        else:
            what = f"One disk listing of a disk with a 4 GiB FAT32 volume of {files:,} files vs fsck.fat -n of the volume"
            reference = ["fsck.fat", "-n", volume]
        job = Job(f"listing-{kind}-{files}", what, ">= 1.0x", [BIN / "listing/bench_listing", disk], reference,
                  prepare=lambda kind=kind, files=files: (listing_disk(kind, files), listing_disk(kind, 0)),
                  shown="listing read:")
        job.check = listing_check(job, kind, files)
        out.append(job)
    return out


SAVE_FOLDERS = ["Projects 00", "Projects 01", "Projects 02", "Projects 03"]


def check_save_from_large_volume(target: Path):
    """The warm-up save holds the files the volume was made with, byte for
    byte (the plain copies ntfs-3g read back before it deleted them)."""
    def check():
        saved = [p for p in target.iterdir() if p.is_dir()]
        if len(saved) != 1 or subprocess.run(["diff", "-r", saved[0], DATA / "fastscan-small"]).returncode != 0:
            sys.exit("save-small-200k: the saved files differ from the files the volume was made with")
    return check


def fresh_folder(path: Path):
    def reset():
        subprocess.run(["rm", "-rf", str(path)], check=True)
        path.mkdir(parents=True)
        subprocess.run(["sync", "-f", str(path)], check=True)
    return reset


def fresh_sparse(path: Path, size: int):
    def reset():
        if path.exists():
            path.unlink()
        sparse(path, size)
    return reset


def dd_first_sector_last(src, tgt, start, length):
    """dd of `length` bytes from byte `start` as our copies write them: all but
    the first sector, an fdatasync, then the first sector and another."""
    def dd(skip, count, block):
        return ["dd", f"if={src}", f"of={tgt}", f"bs={block}", "iflag=skip_bytes,count_bytes", "oflag=seek_bytes",
                f"skip={skip}", f"seek={skip}", f"count={count}", "conv=notrunc,fdatasync", "status=none"]
    return [dd(start + 512, length - 512, "1M"), dd(start, 512, 512)]


def jobs():
    out = []
    dc = DATA / "diskcopy"
    src, tgt = dc / "source.img", dc / "target.img"
    part_start, part_sectors = 2048, 800 * MIB // 512
    out.append(Job("disk-copy", "Disk Copy of a 2 GiB disk (MBR), its first sector last, both flushed", ">= 0.9x",
                   [BIN / "diskcopy/bench_disk_copy", "disk", src, tgt],
                   dd_first_sector_last(src, tgt, 0, 2 << 30),
                   prepare=disk_images, check=check_disk_copy))
    out.append(Job("partition-copy", "Copy Partition of an 800 MiB NTFS partition, same sectors, both flushed",
                   ">= 0.9x", [BIN / "diskcopy/bench_disk_copy", "partition", src, tgt, part_start, part_sectors],
                   dd_first_sector_last(src, tgt, part_start * 512, part_sectors * 512),
                   prepare=disk_images))
    corpus = DATA / "deepscan-corpus.img"
    out.append(Job("deep-scan", "Disk Deep Scan, 41 types, of a 2 GiB corpus of distinct real files vs cat", ">= 0.6x",
                   [BIN / "deepscan_worker/bench_deepscan_worker", corpus], ["cat", corpus],
                   prepare=media_image, shown="carved tree:"))
    songs = DATA / "deepscan-songs.img"
    out.append(Job("deep-scan-songs", "Disk Deep Scan, 41 types, of 800 MiB of songs without size headers vs cat",
                   ">= 0.6x", [BIN / "deepscan_worker/bench_deepscan_worker", songs], ["cat", songs],
                   prepare=songs_image, shown="carved tree:"))
    ps = DATA / "partsearch2g.img"
    out.append(Job("partition-search", "Full lost-partition search of a 2 GiB disk of random bytes whose table was "
                   "wiped (six FAT and NTFS volumes) vs cat", ">= 1.0x",
                   [BIN / "partsearch/bench_partsearch", ps, "once"], ["cat", ps], prepare=search_image,
                   note="ours lists the disk first, as the program does before a search", shown="found "))
    sv = DATA / "save"
    target = DATA / "save-target"
    # Our save process first makes the Fast Scan that finds the files; the
    # reference makes the same scan (our program's, as its own process) and
    # then copies the files with cp. Both sides end with a sync of the target's
    # file system, which finds nothing left to write after a save that
    # flushes its files itself (and does its work for an older build that did not).
    scan = [BIN / "fastscan/bench_fast_scan_volume", sv / "save.img", "fast"]
    sync = ["sync", "-f", target]
    both = "both whole processes, both flushed; the reference is our Fast Scan of the volume, then cp, then sync -f"
    alone = "the save alone (its own clock, its flush included) against cp and sync -f alone"
    out.append(Job("save-small", "Fast Scan, then Save Files of 10,000 deleted NTFS files in 120 folders (49 MB), "
                   "vs the same scan, then cp -r", ">= 1.0x",
                   [[BIN / "savefiles/bench_save_ntfs", sv / "save.img", target, "small"], sync],
                   [scan, ["cp", "-r", sv / "small/Documents", target / "copy"], sync], prepare=save_volume,
                   reset=fresh_folder(target), note=both, step="step-seconds:", step_reference=(1, 2),
                   step_ours=(1,), step_what=alone))
    out.append(Job("save-large", "Fast Scan, then Save Files of one deleted 1 GiB NTFS file, vs the same scan, then cp",
                   ">= 1.0x", [[BIN / "savefiles/bench_save_ntfs", sv / "save.img", target, "large"], sync],
                   [scan, ["cp", sv / "large.bin", target / "large.bin"], sync], prepare=save_volume,
                   reset=fresh_folder(target), note=both, step="step-seconds:", step_reference=(1, 2),
                   step_ours=(1,), step_what=alone))
    fs = DATA / "fastscan.img"
    out.append(Job("save-small-200k", "Fast Scan of a 200,000-file volume, then Save Files of the 10,485 deleted files "
                   "(48 MB) below 4 of its 40 top folders, vs the same scan, then cp -r", ">= 1.0x",
                   [[BIN / "savefiles/bench_save_ntfs", fs, target, "small"] + SAVE_FOLDERS, sync],
                   [[BIN / "fastscan/bench_fast_scan_volume", fs, "fast"],
                    ["cp", "-r", DATA / "fastscan-small", target / "copy"], sync],
                   prepare=fast_scan_volume, reset=fresh_folder(target), check=check_save_from_large_volume(target),
                   note=both, step="step-seconds:", step_reference=(1, 2), step_ours=(1,), step_what=alone))
    out.append(Job("fast-scan", "NTFS Fast Scan and tree, 202k MFT records, 104,303 deleted, vs ntfsundelete --scan",
                   ">= 4x, peak <= 40 MiB", [BIN / "fastscan/bench_fast_scan_volume", fs, "fast"],
                   ["ntfsundelete", "--scan", "--force", fs], prepare=fast_scan_volume))
    tv = DATA / "ticks" / "100000-volume.img"
    out.append(Job("fast-scan-ticks", "NTFS Fast Scan and tree of the tick disk's volume, 100,000 deleted files in "
                   "folders of 50, vs ntfsundelete --scan", ">= 4x",
                   [BIN / "fastscan/bench_fast_scan_volume", tv, "fast"], ["ntfsundelete", "--scan", "--force", tv],
                   prepare=tick_volume))
    out.append(Job("full-scan", "NTFS Full Scan and tree of the same volume (every record kept) vs ntfsundelete --scan",
                   "-", [BIN / "fastscan/bench_fast_scan_volume", fs, "full"],
                   ["ntfsundelete", "--scan", "--force", fs], prepare=fast_scan_volume,
                   note="not the same work: ntfsundelete lists the deleted records only"))
    nf = DATA / "format" / "ntfs.img"
    out.append(Job("ntfs-format", "NTFS format of 4 GiB, both fsync; ours writes a 64 MiB $LogFile", "-",
                   [BIN / "ntfsformat/bench_ntfs_format", nf], ["mkntfs", "--fast", "--force", "--quiet", nf],
                   reset=fresh_sparse(nf, 4 << 30),
                   note="ours writes about three times mkntfs's bytes: its $LogFile is 64 MiB"))
    ff = DATA / "format" / "fat.img"
    out.append(Job("fat-format", "FAT32 format of 4 GiB, both fsync", "-",
                   [BIN / "fatmaint/bench_fat_format", ff], ["mkfs.fat", "-F", "32", "-S", "512", "-n", "BENCH", ff],
                   reset=fresh_sparse(ff, 4 << 30)))
    fm = DATA / "fat-minimum.img"
    out.append(Job("fat-minimum", "FAT32 used and smallest size of 4 GiB, 13,000 files in 200 folders, vs fsck.fat -n",
                   "-", [BIN / "fatmaint/bench_fat_minimum", fm], ["fsck.fat", "-n", fm], prepare=fat_minimum_volume,
                   shown="smallest size:", note="both read the FAT and every directory"))
    return out + listing_jobs()


def main():
    names = [j.name for j in jobs()]
    parser = argparse.ArgumentParser(description=__doc__ % ", ".join(names),
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=5, help="counted runs of each side (at least 5)")
    parser.add_argument("--cpus", default="2,3", help="the processors both sides are pinned to")
    parser.add_argument("--build", type=Path, help="a bench build tree to take our side from")
    parser.add_argument("--versus", type=Path, help="a bench build tree whose side is the reference")
    parser.add_argument("--busy", type=int, default=0,
                        help="busy loops kept running on the same processors while the jobs run")
    parser.add_argument("jobs", nargs="*", help="jobs to run (all unless named)")
    args = parser.parse_args()
    global BIN
    if args.build:
        BIN = args.build.resolve() / "bench"
    unknown = set(args.jobs) - set(names)
    if unknown:
        parser.error(f"unknown jobs: {', '.join(sorted(unknown))}")
    runs = max(5, args.runs)
    selected = [j for j in jobs() if not args.jobs or j.name in args.jobs]
    if args.versus:
        ours_bin = BIN
        BIN = args.versus.resolve() / "bench"
        older = {j.name: j.ours for j in jobs()}
        BIN = ours_bin
        for job in selected:
            job.reference = older[job.name]
            job.goal = "-"
            job.step = ""
            job.note = f"the reference is our side built in {args.versus}"
    if not args.build:
        sh("cmake", "--preset", "bench", cwd=ROOT, stdout=subprocess.DEVNULL)
        sh("cmake", "--build", "--preset", "bench", "-j", "3", cwd=ROOT, stdout=subprocess.DEVNULL)
    (DATA / "format").mkdir(parents=True, exist_ok=True)
    for job in selected:
        job.prepare()
    print(f"{os.cpu_count()} processors, load {load()} at the start; both sides pinned to {args.cpus}; "
          f"medians of {runs} runs each, in turn, the first side swapped every run, after one warm-up; "
          f"{args.busy} busy loops beside them; "
          f"ours from {BIN}")
    print("| job | work | ours s | reference s | speed vs reference (min-max) | by cpu time | goal | our peak MiB "
          "| load |")
    print("|---|---|---|---|---|---|---|---|---|")
    loops = [subprocess.Popen(["taskset", "-c", args.cpus, "sh", "-c", "while :; do :; done"])
             for _ in range(args.busy)]
    try:
        for job in selected:
            report(job, *measure(job, runs, args.cpus))
    finally:
        for loop in loops:
            loop.kill()
            loop.wait()


if __name__ == "__main__":
    main()
