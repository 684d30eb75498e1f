#!/usr/bin/env python3
"""How many office documents that LibreOffice writes (docx, xlsx and pptx:
zip packages whose entries keep their sizes in data descriptors) a Disk Deep
Scan carves whole and opening, beside PhotoRec (Debian's testdisk package,
run as a black box) on the same image.

  bench/deepscan_worker/office_docs.py [--build DIR] [--no-peer]

Makes once, under build/bench-data: 110 documents (40 docx, 40 xlsx, 30
pptx, each its own text, table or slides) in office-files/, and
deepscan-office.img, the documents in random order on sector boundaries
with 1 to 8 sectors of seeded random bytes between them (deepscan-office.txt
lists where each lies). Then, for our scan (bench_deepscan_worker of
build/bench, or of --build DIR) and for PhotoRec:

  whole    a file carved from the document's first sector, of its type,
           with exactly its bytes;
  opening  the file carved from that sector converts to PDF in LibreOffice
           (a file with exactly the document's bytes is the one LibreOffice
           wrote, and is not converted again).

Needs LibreOffice with Writer, Calc and Impress (tools/setup bench) and, for
the peer, photorec (apt-get install testdisk).
"""
import argparse
import random
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

sys.dont_write_bytecode = True  # no cache folder left in the checkout
from recall import TYPE_OF, carved_files  # noqa: E402

ROOT = Path(__file__).resolve().parent.parent.parent
DATA = ROOT / "build" / "bench-data"
SECTOR = 512
COUNTS = {"docx": 40, "xlsx": 40, "pptx": 30}
FILTERS = {"docx": "docx:MS Word 2007 XML", "xlsx": "xlsx:Calc MS Excel 2007 XML",
           "pptx": "pptx:Impress MS PowerPoint 2007 XML"}
WORDS = ("recovery disk sector volume report budget meeting holiday photo music invoice project summary table "
         "figure quarter market sales team north south plan draft final review notes list").split()


def words(rnd, n):
    return " ".join(rnd.choice(WORDS) for _ in range(n))


def document(rnd):
    paragraphs = "".join(f"<p>{words(rnd, rnd.randrange(10, 80))}</p>" for _ in range(rnd.randrange(3, 60)))
    rows = "".join("<tr>" + "".join(f"<td>{rnd.randrange(10**6)}</td>" for _ in range(4)) + "</tr>"
                   for _ in range(rnd.randrange(0, 30)))
    return f"<html><body><h1>{words(rnd, 4)}</h1>{paragraphs}<table>{rows}</table></body></html>"


def sheet(rnd):
    columns = rnd.randrange(3, 10)
    return "".join(",".join(str(rnd.randrange(10**7)) if c % 2 else words(rnd, 2) for c in range(columns)) + "\n"
                   for _ in range(rnd.randrange(20, 2000)))


def slides(rnd):
    pages = "".join(
        f'<draw:page draw:name="p{i}"><draw:frame svg:x="2cm" svg:y="2cm" svg:width="20cm" svg:height="12cm">'
        f"<draw:text-box><text:p>{words(rnd, 6)}</text:p><text:p>{words(rnd, rnd.randrange(10, 60))}</text:p>"
        f"</draw:text-box></draw:frame></draw:page>" for i in range(rnd.randrange(2, 15)))
    return ('<?xml version="1.0" encoding="UTF-8"?><office:document '
            'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
            'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
            'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
            'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" office:version="1.2" '
            'office:mimetype="application/vnd.oasis.opendocument.presentation"><office:body>'
            f"<office:presentation>{pages}</office:presentation></office:body></office:document>")


SOURCES = {"docx": ("html", document), "xlsx": ("csv", sheet), "pptx": ("fodp", slides)}


def soffice(work: Path, *args):
    subprocess.run(["soffice", f"-env:UserInstallation=file://{work}/profile", "--headless", *map(str, args)],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_documents():
    folder = DATA / "office-files"
    for kind, count in COUNTS.items():
        out = folder / kind
        if out.exists() and len(list(out.glob(f"*.{kind}"))) == count:
            continue
        out.mkdir(parents=True, exist_ok=True)
        suffix, maker = SOURCES[kind]
        with tempfile.TemporaryDirectory() as tmp:
            work = Path(tmp)
            sources = []
            for i in range(count):
                source = work / f"{i:04d}.{suffix}"
                source.write_text(maker(random.Random(f"{kind}{i}")))
                sources.append(source)
            infilter = ["--infilter=HTML (StarWriter)"] if kind == "docx" else []
            soffice(work, *infilter, "--convert-to", FILTERS[kind], "--outdir", out, *sources)
    return sorted(folder.glob("*/*.*"))


def make_image(documents):
    image = DATA / "deepscan-office.img"
    if image.exists():
        return image
    rnd = random.Random(71)
    order = list(documents)
    rnd.shuffle(order)
    lines = []
    with open(image, "wb") as out:
        for path in order:
            out.write(rnd.randbytes(SECTOR * rnd.randrange(1, 9)))
            data = path.read_bytes()
            lines.append(f"place {out.tell()} {path.suffix[1:]} {len(data)} {path}")
            out.write(data)
            out.write(rnd.randbytes(-len(data) % SECTOR))
        out.write(rnd.randbytes(1 << 20))
    image.with_suffix(".txt").write_text("\n".join(lines) + "\n")
    return image


def placed_documents(image):
    docs = []
    for line in image.with_suffix(".txt").read_text().splitlines():
        _, offset, kind, size, path = line.split()
        docs.append((int(offset), kind, int(size), Path(path)))
    return docs


def ours(build, image, docs):
    """The bytes our scan carved from each document's first sector, or None."""
    carved = {offset: (kind, size) for kind, offset, size in carved_files(build, image)}
    found = {}
    with open(image, "rb") as disk:
        for offset, kind, _, _ in docs:
            if offset in carved and carved[offset][0] == TYPE_OF[kind]:
                disk.seek(offset)
                found[offset] = disk.read(carved[offset][1])
    return found


def peer(image, docs):
    """The bytes PhotoRec recovered from each document's first sector, or None."""
    kinds = {offset: kind for offset, kind, _, _ in docs}
    found = {}
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run(["photorec", "/log", "/d", f"{tmp}/f", "/cmd", image,
                        "blocksize,512,fileopt,everything,disable,zip,enable,wholespace,search"],
                       check=True, cwd=tmp, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for path in Path(tmp).glob("f.*/f*.*"):
            offset = int(path.stem[1:]) * SECTOR
            if kinds.get(offset) == path.suffix[1:]:
                found[offset] = path.read_bytes()
    return found


def opening(docs, found):
    """The documents whose carved bytes LibreOffice converts to PDF. Bytes
    equal to the document's own are the file LibreOffice wrote: only the
    others are converted."""
    with tempfile.TemporaryDirectory() as tmp:
        work = Path(tmp)
        (work / "in").mkdir()
        names = {}
        whole = set()
        for offset, kind, _, path in docs:
            if found.get(offset) == path.read_bytes():
                whole.add(offset)
            elif offset in found:
                name = f"{offset}.{kind}"
                (work / "in" / name).write_bytes(found[offset])
                names[offset] = name
        for kind in COUNTS:
            files = sorted((work / "in").glob(f"*.{kind}"))
            if files:
                subprocess.run(["soffice", f"-env:UserInstallation=file://{work}/profile", "--headless",
                                "--convert-to", "pdf", "--outdir", work / "out", *files],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=1800)
        return whole | {offset for offset, name in names.items()
                        if (work / "out" / name).with_suffix(".pdf").exists()
                        and (work / "out" / name).with_suffix(".pdf").stat().st_size > 0}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", type=Path, default=ROOT / "build" / "bench")
    parser.add_argument("--no-peer", action="store_true")
    args = parser.parse_args()
    image = make_image(make_documents())
    docs = placed_documents(image)
    sides = {"ours": ours(args.build.resolve(), image, docs)}
    if not args.no_peer:
        if not shutil.which("photorec"):
            sys.exit("photorec is missing: apt-get install testdisk")
        sides["photorec"] = peer(image, docs)
    print(f"{image.name}: {len(docs)} documents")
    header = f"{'type':5s} {'placed':>6s}" + "".join(f" {side + ' whole':>15s} {side + ' opening':>17s}"
                                                      for side in sides)
    print(header)
    opened = {side: opening(docs, found) for side, found in sides.items()}
    for kind in list(COUNTS) + ["all"]:
        mine = [d for d in docs if kind in (d[1], "all")]
        row = f"{kind:5s} {len(mine):6d}"
        for side, found in sides.items():
            whole = sum(found.get(offset) == path.read_bytes() for offset, _, _, path in mine)
            opens = sum(offset in opened[side] for offset, _, _, _ in mine)
            row += f" {whole:15d} {opens:17d}"
        print(row)
    return 0


if __name__ == "__main__":
    sys.exit(main())
