/*
 * Locates the private header of a dynamic disk, walks the database it places and lists that disk's
 * partitions with their volume and stored drive letter where known. The overload taking a
 * SectorDisk derives the header's byte offset from the layout and wraps the disk in a byte reader
 * for the overload that does the work. That one feeds database sectors through an assembler; each
 * record that comes out is decoded by type and collected. Partitions are tied to volumes through
 * component ids only once the walk has ended, so a partition record may precede the component it
 * names.
 */
#include "platform/part/Ldm.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace platform::part {
namespace {

constexpr std::size_t kGuidTextBytes = 64;
constexpr std::size_t kGroupNameBytes = 32;
constexpr std::size_t kMaxVarNumberBytes = 8;
constexpr std::size_t kVmdbGroupNameBytes = 31;
constexpr std::size_t kTocNameBytes = 8;
// Pending groups kept while a database is walked; more are dropped.
constexpr std::size_t kMaxPendingGroups = 8192;

bool hasMagic(Bytes bytes, std::string_view magic) {
    if (bytes.size() < magic.size()) return false;
    return std::equal(magic.begin(), magic.end(), bytes.begin(),
                      [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; });
}

// Bytes up to the first NUL, at most `length`, all within `bytes`.
std::string textAt(Bytes bytes, std::size_t offset, std::size_t length) {
    std::string text;
    // An offset at or behind the span's end gives an empty text, not a failure.
    for (std::size_t i = 0; i < length && offset + i < bytes.size(); ++i) {
        const std::uint8_t c = bytes[offset + i];
        if (c == 0) break;
        text.push_back(static_cast<char>(c));
    }
    return text;
}

// Fields have no fixed place behind a variable-length one, so `end` is where a caller starts
// reading the next field.
struct VarField {
    std::uint64_t value = 0;
    std::size_t length = 0;  // the length byte's value
    std::size_t end = 0;     // the offset behind the field
};

// One length byte n and n big-endian bytes, all inside the record.
std::optional<VarField> varNumber(Bytes record, std::size_t offset) {
    const auto length = u8(record, offset);
    // A length above 8 would not fit the 64-bit value. Length 0 is accepted and reads as value 0
    // with `end` one byte on. For example, bytes 02 01 00 at offset 0x18 give value 256 and end
    // 0x1B.
    if (!length || *length > kMaxVarNumberBytes || !fits(record.size(), offset + 1, *length)) return std::nullopt;
    VarField field{0, *length, offset + 1 + *length};
    if (*length > 0) field.value = *beN(record, offset + 1, *length);
    return field;
}

// One length byte n and n bytes of text, all inside the record.
std::optional<std::pair<std::string, std::size_t>> varText(Bytes record, std::size_t offset) {
    const auto length = u8(record, offset);
    if (!length || !fits(record.size(), offset + 1, *length)) return std::nullopt;
    const auto bytes = record.subspan(offset + 1, *length);
    return std::pair{std::string(bytes.begin(), bytes.end()), offset + 1 + *length};
}

// Writes the bytes in stored order, without swapping any group. 16 bytes give 32 digits and 4
// dashes, grouped 8-4-4-4-12.
std::string guidV4Text(Bytes bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        text.push_back(kDigits[bytes[i] >> 4]);
        text.push_back(kDigits[bytes[i] & 15]);
        if (i == 3 || i == 5 || i == 7 || i == 9) text.push_back('-');
    }
    return text;
}

// A and Z are not accepted, so a volume whose text holds only one of those keeps letter 0.
bool takenLetter(std::uint8_t c) { return (c >= 'B' && c <= 'Y') || (c >= 'b' && c <= 'y'); }

}  // namespace

std::optional<PrivateHeader> decodePrivateHeader(Bytes sector) {
    // This size check is what allows the unchecked dereferences below: the last field ends at
    // 0x13B, well inside 512 bytes.
    if (sector.size() < kLdmReadBytes || !hasMagic(sector, "PRIVHEAD")) return std::nullopt;
    PrivateHeader header;
    header.number20 = *be64(sector, 0x020);
    header.number28 = *be64(sector, 0x028);
    header.diskGuid = textAt(sector, 0x030, kGuidTextBytes);
    header.hostGuid = textAt(sector, 0x070, kGuidTextBytes);
    header.groupGuid = textAt(sector, 0x0B0, kGuidTextBytes);
    header.groupName = textAt(sector, 0x0F0, kGroupNameBytes);
    header.logicalDiskStart = *be64(sector, 0x11B);
    header.logicalDiskSize = *be64(sector, 0x123);
    header.databaseStart = *be64(sector, 0x12B);
    header.databaseSize = *be64(sector, 0x133);
    return header;
}

std::optional<TocBlock> decodeTocBlock(Bytes sector) {
    if (sector.size() < kLdmReadBytes || !hasMagic(sector, "TOCBLOCK")) return std::nullopt;
    // Each bitmap is an 8-byte name at `at`, its start 10 bytes in and its size 18 bytes in. The
    // second one, at 0x46, lies 34 bytes behind the first.
    const auto bitmap = [&](std::size_t at) {
        return TocBitmap{textAt(sector, at, kTocNameBytes), *be64(sector, at + 10), *be64(sector, at + 18)};
    };
    return TocBlock{bitmap(0x24), bitmap(0x46)};
}

std::optional<VmdbHeader> decodeVmdb(Bytes sector) {
    if (sector.size() < kLdmReadBytes || !hasMagic(sector, "VMDB")) return std::nullopt;
    VmdbHeader header;
    header.lastSequence = *be32(sector, 0x04);
    header.vblkSize = *be32(sector, 0x08);
    header.firstVblkOffset = *be32(sector, 0x0C);
    header.updateStatus = *be16(sector, 0x10);
    header.versionMajor = *be16(sector, 0x12);
    header.versionMinor = *be16(sector, 0x14);
    header.groupName = textAt(sector, 0x16, kVmdbGroupNameBytes);
    return header;
}

std::optional<VblkFragment> decodeVblkFragment(Bytes slot) {
    if (slot.size() < kVblkFragmentHeaderBytes || !hasMagic(slot, "VBLK")) return std::nullopt;
    return VblkFragment{*be32(slot, 0x04), *be32(slot, 0x08), *be16(slot, 0x0C), *be16(slot, 0x0E)};
}

void VblkAssembler::add(Bytes slot, const Sink& sink) {
    const auto fragment = decodeVblkFragment(slot);
    if (!fragment) return;
    // A lone record; count 0 marks a free slot, whose zeroed data is no record
    // type anyone reads.
    if (fragment->count <= 1) {
        // The sink gets a view of the caller's slot, not a copy, so it must not keep the span
        // after it returns.
        if (fragment->index == 0) sink(slot);
        return;
    }
    // Checking the index against the count here keeps every access to `parts` below in range.
    if (fragment->count > kMaxVblkFragments || fragment->index >= fragment->count) return;
    auto found = pending_.find(fragment->group);
    if (found == pending_.end()) {
        // Groups that never complete stay in the map and count toward this limit. Fragments of
        // groups already pending are still taken when it is reached.
        if (pending_.size() >= kMaxPendingGroups) return;
        found = pending_.emplace(fragment->group, Pending{fragment->count, 0, {}}).first;
        found->second.parts.resize(fragment->count);
    }
    Pending& group = found->second;
    // A filled part means this index was already seen. Erasing the group forgets its earlier
    // fragments, so a later fragment with the same number starts a new group.
    if (group.count != fragment->count || !group.parts[fragment->index].empty()) {
        pending_.erase(found);  // contradicting fragments: the record is lost
        return;
    }
    // The first fragment keeps its 16-byte header so that record offsets such as 0x13 and 0x18
    // mean the same in joined and lone records. With 128-byte slots, two fragments join to 128 +
    // 112 = 240 bytes.
    const Bytes part = fragment->index == 0 ? slot : slot.subspan(kVblkFragmentHeaderBytes);
    group.parts[fragment->index].assign(part.begin(), part.end());
    if (++group.seen < group.count) return;
    std::vector<std::uint8_t> record;
    for (const auto& piece : group.parts) record.insert(record.end(), piece.begin(), piece.end());
    // The pieces are already copied into `record`, since erasing ends the life of `group`. The
    // group number is free again before the sink runs.
    pending_.erase(found);
    sink(record);
}

// Reads the object id, then steps over the name to find where the type's own fields begin. With id
// bytes 01 05 at 0x18 the id ends at 0x1A; a name length of 5 there puts `fieldsOffset` at 0x1A +
// 1 + 5 = 0x20. The data length is passed on without being compared with the record's size.
std::optional<VblkRecordHead> decodeVblkRecordHead(Bytes record) {
    if (!hasMagic(record, "VBLK")) return std::nullopt;
    const auto type = u8(record, 0x13);
    const auto dataLength = be32(record, 0x14);
    const auto objectId = varNumber(record, 0x18);
    if (!type || !dataLength || !objectId) return std::nullopt;
    const auto nameLength = u8(record, objectId->end);
    if (!nameLength || !fits(record.size(), objectId->end + 1, *nameLength)) return std::nullopt;
    return VblkRecordHead{*type, *dataLength, objectId->value, objectId->end + 1 + *nameLength};
}

std::optional<ComponentVblk> decodeComponentVblk(Bytes record) {
    const auto head = decodeVblkRecordHead(record);
    if (!head || head->type != kVblkComponent) return std::nullopt;
    const auto state = varText(record, head->fieldsOffset);
    if (!state) return std::nullopt;
    const std::size_t typeAt = state->second;
    // The value of this byte shifts the volume id behind it: with 1 here, the id's length byte is
    // at `typeAt` + 23.
    const auto children = u8(record, typeAt + 5);
    if (!children) return std::nullopt;
    const auto volume = varNumber(record, typeAt + 22 + *children);
    if (!volume) return std::nullopt;
    return ComponentVblk{head->objectId, volume->value};
}

std::optional<PartitionVblk> decodePartitionVblk(Bytes record) {
    const auto head = decodeVblkRecordHead(record);
    if (!head || head->type != kVblkPartition) return std::nullopt;
    // The start is a fixed 8-byte number, but size, component id and disk id are variable-length
    // and follow one another directly. Each can only be found from the end of the one before, so
    // their order must stay as it is.
    const std::size_t a = head->fieldsOffset;
    const auto start = be64(record, a + 12);
    const auto size = varNumber(record, a + 28);
    if (!start || !size) return std::nullopt;
    const auto component = varNumber(record, size->end);
    if (!component) return std::nullopt;
    const auto disk = varNumber(record, component->end);
    if (!disk) return std::nullopt;
    return PartitionVblk{head->objectId, *start, size->value, component->value, disk->value};
}

// Both record versions give a text that can be compared with the private header's disk GUID:
// version 3 stores it as text, version 4 as 16 raw bytes that are spelled out here.
std::optional<DiskVblk> decodeDiskVblk(Bytes record) {
    const auto head = decodeVblkRecordHead(record);
    if (!head) return std::nullopt;
    if (head->type == kVblkDiskV3) {
        const auto guid = varText(record, head->fieldsOffset);
        if (!guid) return std::nullopt;
        return DiskVblk{head->objectId, guid->first};
    }
    if (head->type == kVblkDiskV4) {
        const auto guid = slice(record, head->fieldsOffset, 16);
        if (!guid) return std::nullopt;
        return DiskVblk{head->objectId, guidV4Text(*guid)};
    }
    return std::nullopt;
}

std::optional<VolumeVblk> decodeVolumeVblk(Bytes record) {
    const auto head = decodeVblkRecordHead(record);
    if (!head || head->type != kVblkVolume) return std::nullopt;
    VolumeVblk volume{head->objectId, 0};
    // The letter text ends the record's data, which counts from offset 0x18.
    const std::uint64_t end = std::uint64_t{head->dataLength} + 0x18;
    // Widening the length to 64 bits keeps the sum from wrapping. A data end outside the record
    // costs only the letter: the volume is still returned, with letter 0.
    if (end >= record.size()) return volume;
    // Searches backwards, so the last letter followed by a colon wins over any earlier match in
    // the record. Stopping at 1 keeps `i - 1` inside the record.
    for (std::size_t i = static_cast<std::size_t>(end); i >= 1; --i) {
        if (record[i] == ':' && takenLetter(record[i - 1])) {
            volume.driveLetter = static_cast<char>(record[i - 1]);
            break;
        }
    }
    return volume;
}

bool equalNoCase(std::string_view a, std::string_view b, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        // The cast to unsigned char is needed because std::toupper is undefined for negative
        // values other than EOF.
        const auto ca = static_cast<unsigned char>(i < a.size() ? a[i] : 0);
        const auto cb = static_cast<unsigned char>(i < b.size() ? b[i] : 0);
        if (std::toupper(ca) != std::toupper(cb)) return false;
    }
    return true;
}

// Sectors that hold no VBLK slots need no special case, as the assembler drops slots without the
// magic. A count of 0 completes without reading, and a group still lacking fragments at the end is
// not reported.
WalkEnd walkVblkRecords(std::uint64_t databaseSectors, const LdmSectorReader& read, const VblkVisitor& visit) {
    VblkAssembler assembler;
    std::array<std::uint8_t, kLdmReadBytes> sector{};
    bool stop = false;
    const auto sink = [&](Bytes record) {
        // Once the visitor has asked to stop, it is not called again.
        if (!stop) stop = visit(record);
    };
    for (std::uint64_t j = 0; j < databaseSectors; ++j) {
        // Clears what the previous sector left behind, so stale slots cannot be taken for new ones
        // if a reader fills only part of the buffer.
        sector.fill(0);
        if (!read(j, sector)) return WalkEnd::kReadFailed;
        for (std::size_t s = 0; s < kVblkSlotsPerRead && !stop; ++s)
            assembler.add(Bytes(sector).subspan(s * kVblkSlotBytes, kVblkSlotBytes), sink);
        if (stop) return WalkEnd::kStopped;
    }
    return WalkEnd::kCompleted;
}

namespace {

// What one walk gathers for the whole disk group, other disks' partitions included. The maps run
// from component id to volume id and from volume id to letter.
struct GroupRecords {
    std::optional<std::uint64_t> diskId;
    std::vector<PartitionVblk> partitions;
    std::map<std::uint64_t, std::uint64_t> componentVolume;
    std::map<std::uint64_t, char> volumeLetter;
};

// Sorts one record into `group`; a record that does not decode is skipped without ending the walk.
// The first disk record matching the header's GUID sets `diskId`, and for components and volumes
// the first record of an id wins, since emplace leaves an existing key alone.
void collect(Bytes record, const PrivateHeader& header, GroupRecords& group) {
    const auto head = decodeVblkRecordHead(record);
    if (!head) return;
    switch (head->type) {
        case kVblkDiskV3:
        case kVblkDiskV4:
            if (const auto disk = decodeDiskVblk(record);
                disk && !group.diskId && equalNoCase(disk->guidText, header.diskGuid, kDiskGuidCompareChars))
                group.diskId = disk->objectId;
            break;
        case kVblkPartition:
            if (const auto partition = decodePartitionVblk(record)) group.partitions.push_back(*partition);
            break;
        case kVblkComponent:
            if (const auto component = decodeComponentVblk(record))
                group.componentVolume.emplace(component->objectId, component->volumeId);
            break;
        case kVblkVolume:
            if (const auto volume = decodeVolumeVblk(record))
                group.volumeLetter.emplace(volume->objectId, volume->driveLetter);
            break;
        default: break;
    }
}

}  // namespace

std::optional<LdmDisk> readLdmDisk(const LdmByteReader& read, std::uint64_t headerOffset, std::uint32_t bytesPerSector,
                                   std::uint64_t diskSectors) {
    // The header and database are read 512 bytes at a time, so a sector must be a whole number of
    // such reads.
    if (bytesPerSector == 0 || bytesPerSector % kLdmReadBytes != 0) return std::nullopt;
    std::array<std::uint8_t, kLdmReadBytes> sector{};
    if (!read(headerOffset, sector)) return std::nullopt;
    const auto header = decodePrivateHeader(sector);
    // The start is compared first so that the subtraction cannot wrap. On a disk of 1000 sectors,
    // a database at 900 may have 100 sectors but not 101.
    if (!header || header->databaseStart == 0 || header->databaseSize == 0 || header->databaseStart > diskSectors ||
        header->databaseSize > diskSectors - header->databaseStart)
        return std::nullopt;
    GroupRecords group;
    const auto readSector = [&](std::uint64_t j, MutableBytes out) {
        // The index counts disk sectors, of which the first 512 bytes are read. With a database
        // start of 2048 and 4096-byte sectors, index 3 reads at 2051 * 4096 = 8400896.
        return read((header->databaseStart + j) * bytesPerSector, out);
    };
    const auto visit = [&](Bytes record) {
        collect(record, *header, group);
        // Never stops early, because records needed for the links may stand anywhere in the
        // database.
        return false;
    };
    if (walkVblkRecords(header->databaseSize, readSector, visit) != WalkEnd::kCompleted || !group.diskId)
        return std::nullopt;
    LdmDisk disk{*header, *group.diskId, {}};
    // Counts partitions per volume over the whole group, before the filter by disk below. A volume
    // with one partition on each of two disks therefore counts 2 on both and is not mistaken for a
    // simple one.
    std::map<std::uint64_t, std::uint32_t> pieces;
    const auto volumeOf = [&](const PartitionVblk& p) -> std::optional<std::uint64_t> {
        const auto found = group.componentVolume.find(p.componentId);
        if (found == group.componentVolume.end()) return std::nullopt;
        return found->second;
    };
    for (const PartitionVblk& p : group.partitions)
        if (const auto volume = volumeOf(p)) ++pieces[*volume];
    for (const PartitionVblk& p : group.partitions) {
        // Drops partitions of other disks and those that are empty or leave the disk, without
        // failing the rest. Each comparison guards the subtraction after it: with 1000 sectors and
        // a logical start of 63, 937 remain, so a partition at 900 may have 37 sectors but not 38.
        if (p.diskId != disk.diskId || header->logicalDiskStart > diskSectors ||
            p.start >= diskSectors - header->logicalDiskStart || p.size == 0 ||
            p.size > diskSectors - header->logicalDiskStart - p.start)
            continue;
        LdmPartition out{header->logicalDiskStart + p.start, p.size, 0, 0, 0};
        // A partition whose component is unknown is still listed, with volume id, pieces and
        // letter all 0.
        if (const auto volume = volumeOf(p)) {
            out.volumeId = *volume;
            out.volumePieces = pieces[*volume];
            const auto letter = group.volumeLetter.find(*volume);
            if (letter != group.volumeLetter.end()) out.driveLetter = letter->second;
        }
        disk.partitions.push_back(out);
    }
    return disk;
}

std::optional<std::uint64_t> ldmHeaderOffset(const DiskLayout& layout, std::uint32_t bytesPerSector) {
    constexpr std::uint8_t kLdmMbrType = 0x42;
    if (layout.PartitionStyle == kPartitionStyleMbr) {
        if (layout.entries.empty() || layout.entries[0].Mbr.PartitionType != kLdmMbrType) return std::nullopt;
        return kMbrPrivateHeaderOffset;
    }
    if (layout.PartitionStyle != kPartitionStyleGpt || bytesPerSector == 0) return std::nullopt;
    const PartitionInformationEx* metadata = nullptr;
    bool data = false;
    for (const PartitionInformationEx& entry : layout.entries) {
        // A later metadata partition replaces an earlier one.
        if (entry.Gpt.PartitionType == kPartitionLdmMetadataGuid) metadata = &entry;
        if (entry.Gpt.PartitionType == kPartitionLdmDataGuid) data = true;
    }
    // A partition shorter than one sector has no last sector: the division below would give 0 and
    // subtracting 1 would go wrong.
    if (metadata == nullptr || !data || metadata->PartitionLength < bytesPerSector) return std::nullopt;
    // For a partition at byte 17408 of 1048576 bytes with 512-byte sectors, this is 17408 + 2047 *
    // 512 = 1065472.
    return metadata->StartingOffset + (metadata->PartitionLength / bytesPerSector - 1) * bytesPerSector;
}

std::optional<LdmDisk> readLdmDisk(const SectorDisk& disk, const DiskLayout& layout) {
    const auto headerOffset = ldmHeaderOffset(layout, disk.bytesPerSector);
    // The MBR path of ldmHeaderOffset does not look at the sector size, so zero is refused here,
    // before the divisions in the reader.
    if (!headerOffset || disk.bytesPerSector == 0 || !disk.read) return std::nullopt;
    std::vector<std::uint8_t> sector(disk.bytesPerSector);
    const auto read = [&](std::uint64_t offset, MutableBytes out) {
        const std::uint64_t lba = offset / disk.bytesPerSector;
        const std::size_t skip = static_cast<std::size_t>(offset % disk.bytesPerSector);
        // Serves a request only if it lies within one sector. The MBR header at byte 3072 of a
        // disk with 4096-byte sectors is read from sector 0, skipping 3072 bytes.
        if (lba >= disk.sectorCount || !fits(sector.size(), skip, out.size()) || !disk.read(lba, sector)) return false;
        std::copy_n(sector.begin() + static_cast<std::ptrdiff_t>(skip), out.size(), out.begin());
        return true;
    };
    return readLdmDisk(read, *headerOffset, disk.bytesPerSector, disk.sectorCount);
}

}  // namespace platform::part
