#!/usr/bin/env python3
"""Grows the MFT of a fresh NTFS volume (as mkntfs makes it) by FILES records,
each a file in use with a name in the root folder and a few bytes of data
held in its record: a volume of a million files in seconds, where writing
them through ntfs-3g takes most of an hour.

  bench/listing/grow-mft.py VOLUME FILES

$MFT's data grows into free clusters (its first run as far as they reach,
then wherever $Bitmap has room), its bitmap grows with it, $Bitmap marks the
new clusters, and $MFTMirr keeps its copy of $MFT's record. The files are not
listed in the root folder's index, which no size query reads: ntfsinfo and
ntfsresize --info accept the volume (make-disk.sh checks it with the latter).
"""
import struct
import sys

FILE_NAME_ROOT = 5
ATTR_END = 0xFFFFFFFF
STANDARD_INFORMATION, FILE_NAME, DATA, BITMAP = 0x10, 0x30, 0x80, 0xB0


class Volume:
    def __init__(self, path):
        self.f = open(path, "r+b")
        boot = self.read(0, 512)
        self.sector = struct.unpack_from("<H", boot, 11)[0]
        self.cluster = self.sector * boot[13]
        self.clusters = struct.unpack_from("<Q", boot, 40)[0] * self.sector // self.cluster
        self.mft_lcn, self.mirror_lcn = struct.unpack_from("<QQ", boot, 48)
        code = struct.unpack_from("<b", boot, 64)[0]
        self.record = 1 << -code if code < 0 else code * self.cluster

    def read(self, at, n):
        self.f.seek(at)
        return bytearray(self.f.read(n))

    def write(self, at, data):
        self.f.seek(at)
        self.f.write(data)


def unfix(record, sector):
    """The record with its update sequence put back (as read from disk)."""
    usa, count = struct.unpack_from("<HH", record, 4)
    for i in range(1, count):
        end = i * sector - 2
        record[end:end + 2] = record[usa + 2 * i:usa + 2 * i + 2]
    return record


def fix(record, sector):
    """The record protected by its update sequence, ready to write."""
    usa, count = struct.unpack_from("<HH", record, 4)
    usn = struct.unpack_from("<H", record, usa)[0] % 0xFFFF + 1
    struct.pack_into("<H", record, usa, usn)
    for i in range(1, count):
        end = i * sector - 2
        record[usa + 2 * i:usa + 2 * i + 2] = record[end:end + 2]
        struct.pack_into("<H", record, end, usn)
    return record


def attributes(record):
    """(offset, type, length) of each attribute of a record, in order."""
    at = struct.unpack_from("<H", record, 20)[0]
    while True:
        kind = struct.unpack_from("<I", record, at)[0]
        if kind == ATTR_END:
            return
        length = struct.unpack_from("<I", record, at + 4)[0]
        yield at, kind, length
        at += length


def decode_runs(attr):
    """[(lcn, length)] of a non-resident attribute's mapping pairs."""
    at = struct.unpack_from("<H", attr, 32)[0]
    runs, lcn = [], 0
    while attr[at]:
        size, shift = attr[at] & 15, attr[at] >> 4
        length = int.from_bytes(attr[at + 1:at + 1 + size], "little")
        lcn += int.from_bytes(attr[at + 1 + size:at + 1 + size + shift], "little", signed=True)
        runs.append((lcn, length))
        at += 1 + size + shift
    return runs


def signed_bytes(value):
    n = 1
    while not -(1 << (8 * n - 1)) <= value < (1 << (8 * n - 1)):
        n += 1
    return value.to_bytes(n, "little", signed=True)


def encode_runs(runs):
    out, last = bytearray(), 0
    for lcn, length in runs:
        size, shift = signed_bytes(length), signed_bytes(lcn - last)
        out += bytes([len(size) | len(shift) << 4]) + size + shift
        last = lcn
    return out + b"\0"


def non_resident(kind, instance, runs, data_size, cluster):
    """An unnamed non-resident attribute of `runs` holding `data_size` bytes."""
    pairs = encode_runs(runs)
    clusters = sum(length for _, length in runs)
    length = (64 + len(pairs) + 7) // 8 * 8
    attr = bytearray(length)
    struct.pack_into("<IIBBHHHqqHB", attr, 0, kind, length, 1, 0, 64, 0, instance, 0, clusters - 1, 64, 0)
    struct.pack_into("<qqq", attr, 40, clusters * cluster, data_size, data_size)
    attr[64:64 + len(pairs)] = pairs
    return attr


def resident(kind, instance, value, indexed=0):
    length = (24 + len(value) + 7) // 8 * 8
    attr = bytearray(length)
    struct.pack_into("<IIBBHHHIHB", attr, 0, kind, length, 0, 0, 24, 0, instance, len(value), 24, indexed)
    attr[24:24 + len(value)] = value
    return attr


def replace_attributes(record, replaced, size):
    """The record with the attributes of the types in `replaced` swapped for
    the new ones, the others kept in order."""
    first = struct.unpack_from("<H", record, 20)[0]
    body = bytearray()
    for at, kind, length in attributes(record):
        body += replaced.get(kind, record[at:at + length])
    out = bytearray(record[:first]) + body + struct.pack("<II", ATTR_END, 0)
    if len(out) > size:
        sys.exit("grow-mft: $MFT's record has no room for its new runs")
    struct.pack_into("<I", out, 24, len(out) - 4)
    return out + bytearray(size - len(out))


class Bitmap:
    """$Bitmap's data, read whole and written back."""

    def __init__(self, vol, runs):
        self.vol, self.runs = vol, runs
        self.bits = bytearray()
        for lcn, length in runs:
            self.bits += vol.read(lcn * vol.cluster, length * vol.cluster)

    def used(self, c):
        return self.bits[c >> 3] >> (c & 7) & 1

    def take(self, lcn, length):
        for c in range(lcn, lcn + length):
            self.bits[c >> 3] |= 1 << (c & 7)

    def release(self, lcn, length):
        for c in range(lcn, lcn + length):
            self.bits[c >> 3] &= ~(1 << (c & 7)) & 0xFF

    def free_runs(self, want, start):
        """Free extents from `start` on (wrapping), first fit, `want` clusters in all."""
        runs, c = [], start
        while want > 0:
            if c >= self.vol.clusters:
                sys.exit("grow-mft: the volume has too few free clusters")
            if self.used(c):
                c += 1
                continue
            first = c
            while c < self.vol.clusters and not self.used(c) and c - first < want:
                c += 1
            runs.append((first, c - first))
            want -= c - first
        return runs

    def store(self):
        at = 0
        for lcn, length in self.runs:
            n = length * self.vol.cluster
            self.vol.write(lcn * self.vol.cluster, self.bits[at:at + n])
            at += n


def file_record(vol, number, name):
    record = bytearray(vol.record)
    usa_count = vol.record // vol.sector + 1
    first = (48 + 2 * usa_count + 7) // 8 * 8
    struct.pack_into("<4sHHqHHHHIIqHHI", record, 0, b"FILE", 48, usa_count, 0, 1, 1, first, 1, 0, vol.record, 0, 3,
                     0, number)
    when = 132000000000000000 + number * 10000000
    info = struct.pack("<qqqqIIIIIIqq", when, when, when, when, 0x20, 0, 0, 0, 0, 0x100, 0, 0)
    utf16 = name.encode("utf-16-le")
    data = (name + " " * 40)[:64].encode()
    fn = struct.pack("<Qqqqqqqii", FILE_NAME_ROOT | FILE_NAME_ROOT << 48, when, when, when, when,
                     (len(data) + 7) // 8 * 8, len(data), 0x20, 0) + bytes([len(name), 3]) + utf16
    body = resident(STANDARD_INFORMATION, 0, info) + resident(FILE_NAME, 1, fn, 1) + resident(DATA, 2, data)
    record[first:first + len(body)] = body
    struct.pack_into("<II", record, first + len(body), ATTR_END, 0)
    struct.pack_into("<I", record, 24, first + len(body) + 8)
    return fix(record, vol.sector)


def main():
    vol = Volume(sys.argv[1])
    files = int(sys.argv[2])
    mft_at = vol.mft_lcn * vol.cluster
    rec0 = unfix(vol.read(mft_at, vol.record), vol.sector)
    found = {kind: rec0[at:at + length] for at, kind, length in attributes(rec0)}
    data_runs = decode_runs(found[DATA])
    old_records = struct.unpack_from("<q", found[DATA], 48)[0] // vol.record
    rec6 = unfix(vol.read(mft_at + 6 * vol.record, vol.record), vol.sector)
    bitmap_attr = next(rec6[at:at + length] for at, kind, length in attributes(rec6) if kind == DATA)
    clusters = Bitmap(vol, decode_runs(bitmap_attr))

    records = old_records + files
    per_cluster = vol.cluster // vol.record
    want = (records + per_cluster - 1) // per_cluster - sum(length for _, length in data_runs)
    last_lcn, last_length = data_runs[-1]
    new_runs = clusters.free_runs(want, last_lcn + last_length)
    for lcn, length in new_runs:
        clusters.take(lcn, length)
    if new_runs[0][0] == last_lcn + last_length:  # the first run goes on where it ended
        data_runs[-1] = (last_lcn, last_length + new_runs[0][1])
        new_runs = new_runs[1:]
    data_runs += new_runs
    map_bytes = (records + 7) // 8
    map_runs = clusters.free_runs((map_bytes + vol.cluster - 1) // vol.cluster, vol.clusters // 2)
    for lcn, length in map_runs:
        clusters.take(lcn, length)

    # The MFT's bitmap: the old one's bits, then every new record in use.
    old_map = found[BITMAP]
    if old_map[8]:
        runs = decode_runs(old_map)
        bits = b"".join(vol.read(lcn * vol.cluster, n * vol.cluster) for lcn, n in runs)
        bits = bits[:struct.unpack_from("<q", old_map, 48)[0]]
        for lcn, n in runs:  # the new bitmap takes its place
            clusters.release(lcn, n)
    else:
        value_length, value_at = struct.unpack_from("<IH", old_map, 16)
        bits = old_map[value_at:value_at + value_length]
    mft_map = bytearray(sum(n for _, n in map_runs) * vol.cluster)
    mft_map[:len(bits)] = bits
    for n in range(old_records, records):
        mft_map[n >> 3] |= 1 << (n & 7)
    at = 0
    for lcn, n in map_runs:
        vol.write(lcn * vol.cluster, mft_map[at:at + n * vol.cluster])
        at += n * vol.cluster

    data_instance = struct.unpack_from("<H", found[DATA], 14)[0]
    map_instance = struct.unpack_from("<H", old_map, 14)[0]
    rec0 = replace_attributes(rec0, {
        DATA: non_resident(DATA, data_instance, data_runs, records * vol.record, vol.cluster),
        BITMAP: non_resident(BITMAP, map_instance, map_runs, map_bytes, vol.cluster),
    }, vol.record)

    # The new records, in the order of $MFT's clusters.
    vcn_lcns = [lcn + i for lcn, n in data_runs for i in range(n)]
    batch = bytearray()
    for n in range(old_records, records):
        record = file_record(vol, n, f"file {n - old_records:07d}.dat")
        vcn, within = divmod(n * vol.record, vol.cluster)
        at = vcn_lcns[vcn] * vol.cluster + within
        if batch and at != batch_at + len(batch):
            vol.write(batch_at, batch)
            batch = bytearray()
        if not batch:
            batch_at = at
        batch += record
        if len(batch) >= 1 << 24:
            vol.write(batch_at, batch)
            batch = bytearray()
    if batch:
        vol.write(batch_at, batch)

    fixed = fix(rec0, vol.sector)
    vol.write(mft_at, fixed)
    vol.write(vol.mirror_lcn * vol.cluster, fixed)
    clusters.store()
    vol.f.close()


if __name__ == "__main__":
    main()
