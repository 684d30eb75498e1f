/*
 * Converts boot records between bytes and entries, computes CHS triples and follows the chain of
 * EBRs in an extended partition. The walk decodes each sector it reads with the same decoder as an
 * MBR and returns the entries as stored, leaving relative starts for the caller to resolve.
 */
#include "platform/part/Mbr.h"

#include <set>

namespace platform::part {
namespace {

MbrEntry decodeEntry(Bytes e) {
    MbrEntry entry;
    entry.bootIndicator = e[0];
    entry.chsFirst = {e[1], e[2], e[3]};
    entry.type = e[4];
    entry.chsLast = {e[5], e[6], e[7]};
    entry.start = le32(e, 8).value_or(0);
    entry.sectors = le32(e, 12).value_or(0);
    return entry;
}

void encodeEntry(MutableBytes e, const MbrEntry& entry) {
    e[0] = entry.bootIndicator;
    for (int i = 0; i < 3; ++i) {
        e[1 + i] = entry.chsFirst[i];
        e[5 + i] = entry.chsLast[i];
    }
    e[4] = entry.type;
    putLe32(e, 8, entry.start);
    putLe32(e, 12, entry.sectors);
}

}  // namespace

// A missing boot mark is reported in `bootMark`, not treated as a failure; callers that need a
// valid record must test it.
std::optional<BootRecord> decodeBootRecord(Bytes sector) {
    if (sector.size() < kBootRecordBytes) return std::nullopt;
    BootRecord record;
    for (std::size_t i = 0; i < 4; ++i)
        record.entries[i] = decodeEntry(sector.subspan(kMbrTableOffset + i * kMbrEntryBytes, kMbrEntryBytes));
    record.diskSignature = *le32(sector, kMbrSignatureOffset);
    record.bootMark = sector[kBootMarkOffset] == 0x55 && sector[kBootMarkOffset + 1] == 0xAA;
    return record;
}

bool encodeBootTable(MutableBytes sector, const std::array<MbrEntry, 4>& entries) {
    if (sector.size() < kBootRecordBytes) return false;
    for (std::size_t i = 0; i < 4; ++i)
        encodeEntry(sector.subspan(kMbrTableOffset + i * kMbrEntryBytes, kMbrEntryBytes), entries[i]);
    sector[kBootMarkOffset] = 0x55;
    sector[kBootMarkOffset + 1] = 0xAA;
    return true;
}

std::array<std::uint8_t, 3> chsFor(std::uint64_t lba) {
    constexpr std::uint64_t kHeads = 255, kSectorsPerTrack = 63;
    const std::uint64_t cylinder = lba / (kHeads * kSectorsPerTrack);
    // 16450560 is the first LBA to land here. The one before it yields the same three bytes by
    // calculation, so the triple alone does not tell them apart.
    if (cylinder > 1023) return {0xFE, 0xFF, 0xFF};
    const auto head = static_cast<std::uint8_t>((lba / kSectorsPerTrack) % kHeads);
    const auto sector = static_cast<std::uint8_t>(lba % kSectorsPerTrack + 1);
    // The cylinder's upper two bits go into the top of the sector byte. LBA 2048 gives head 32,
    // sector 33, cylinder 0: 0x20 0x21 0x00. Cylinder 300 puts 0x40 in the sector byte and 0x2C in
    // the last.
    return {head, static_cast<std::uint8_t>(sector | ((cylinder >> 2) & 0xC0)),
            static_cast<std::uint8_t>(cylinder & 0xFF)};
}

bool isExtendedType(std::uint8_t type) { return type == 0x05 || type == 0x0F; }

bool isAnyExtendedType(std::uint8_t type) { return isExtendedType(type) || type == kLinuxExtendedType; }

std::vector<ExtendedBootRecord> walkExtendedChain(const SectorSource& read, std::uint64_t extendedStart,
                                                  std::uint64_t extendedSectors, std::uint64_t diskSectors,
                                                  bool anyExtendedType) {
    const auto isLink = anyExtendedType ? isAnyExtendedType : isExtendedType;
    std::vector<ExtendedBootRecord> chain;
    std::set<std::uint64_t> seen;
    std::array<std::uint8_t, kBootRecordBytes> sector{};
    const std::uint64_t extendedEnd = extendedStart + extendedSectors;
    std::uint64_t lba = extendedStart;
    // The insert comes last, so only an LBA that passed the limits is recorded; it fails for one
    // already visited, which ends a loop.
    while (chain.size() < kMaxChainLength && lba < extendedEnd && lba < diskSectors && seen.insert(lba).second) {
        if (!read(lba, sector)) break;
        const auto record = decodeBootRecord(sector);
        if (!record || !record->bootMark) break;
        // Stored before the link is looked for, so the last EBR is kept, and a chain that breaks
        // later still returns the records read so far.
        chain.push_back({lba, record->entries});
        const MbrEntry* link = nullptr;
        for (const auto& entry : record->entries)
            if (isLink(entry.type) && entry.start != 0) {
                link = &entry;
                break;
            }
        if (!link) break;
        // Links count from the extended partition, not from the current EBR: with a start of 2048,
        // a link of 1000 leads to 3048 from any record.
        lba = extendedStart + link->start;
    }
    return chain;
}

}  // namespace platform::part
