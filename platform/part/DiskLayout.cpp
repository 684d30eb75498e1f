/*
 * Reads a disk's partition tables through the caller's SectorDisk::read and turns them into one
 * list of entries. decodeDiskLayout looks at sector 0 and picks the path: mbrLayout lists the four
 * slots and walks the EBR chain, while a protective entry leads to readGpt, which gets a whole
 * copy from readGptCopy for gptDiskLayout to convert. The copyLayout functions then move the list
 * into a record of the caller's. Nothing is cached between calls, so each question about the disk
 * reads its sectors again.
 */
#include "platform/part/DiskLayout.h"

#include <algorithm>
#include <cstdint>

#include "platform/part/Crc32.h"
#include "platform/part/Gpt.h"
#include "platform/part/Mbr.h"

namespace platform::part {
namespace {

// Byte offsets and lengths of a table's sectors. A crafted GPT can name sectors
// near 2^64, whose byte offsets would wrap round to small, plausible ones: they
// saturate at the largest offset Windows can express (a signed 64-bit value),
// which lies past every disk, so a read there fails instead of landing inside
// the disk.
constexpr std::uint64_t kMaxByteOffset = INT64_MAX;

// The limit is tested by division because the product itself could wrap. With 512-byte sectors,
// 2^54 - 1 sectors still multiply exactly, while 2^54 would give 2^63 and saturates.
std::uint64_t sectorBytes(std::uint64_t sectors, std::uint32_t bps) {
    if (bps != 0 && sectors > kMaxByteOffset / bps) return kMaxByteOffset;
    return sectors * bps;
}

// The bytes of the inclusive sector range [first, last]; 0 when reversed.
std::uint64_t rangeBytes(std::uint64_t first, std::uint64_t last, std::uint32_t bps) {
    if (last < first) return 0;
    const std::uint64_t count = last - first;
    // The range from 0 to UINT64_MAX holds 2^64 sectors, so adding 1 would wrap to 0 and report an
    // empty range. Left as it is, the count saturates in sectorBytes.
    return sectorBytes(count == UINT64_MAX ? count : count + 1, bps);
}

// The first 512 bytes of a sector, for the boot-record decoder.
SectorSource bootRecordSource(const SectorDisk& disk) {
    // The returned reader holds a reference to `disk` and must not outlive it. SectorDisk::read
    // fills whole sectors, so a 4096-byte sector is read into a buffer of its own and only as much
    // as the caller's span holds is copied out.
    return [&disk](std::uint64_t lba, MutableBytes sector) {
        if (lba >= disk.sectorCount) return false;
        std::vector<std::uint8_t> whole(disk.bytesPerSector);
        if (!disk.read(lba, whole)) return false;
        std::copy_n(whole.begin(), std::min(sector.size(), whole.size()), sector.begin());
        return true;
    };
}

// `count` whole sectors from `lba`; empty when any cannot be read. The GPT
// entry array is at most a few megabytes, so it is read at once.
std::vector<std::uint8_t> readSectors(const SectorDisk& disk, std::uint64_t lba, std::uint64_t count) {
    constexpr std::uint64_t kMaxBytes = 64ULL << 20;
    const std::uint64_t bps = disk.bytesPerSector;
    // The order matters: a zero sector size is refused before the division, and `lba` is checked
    // before the subtraction, so neither `lba + count` nor the allocation below can overflow. With
    // 512-byte sectors the cap is 131072 sectors. A count of 0 also gives an empty result, which
    // callers take as a failure.
    if (bps == 0 || lba >= disk.sectorCount || count > disk.sectorCount - lba || count > kMaxBytes / bps) return {};
    std::vector<std::uint8_t> bytes(count * bps);
    for (std::uint64_t i = 0; i < count; ++i)
        if (!disk.read(lba + i, MutableBytes(bytes).subspan(i * bps, bps))) return {};
    return bytes;
}

// `base` is the sector that the slot's start counts from: 0 for the MBR's own slots, otherwise
// chosen by mbrLayout. A logical partition with start 63 in an EBR at sector 20480 begins at
// sector 20543, byte 10518016 with 512-byte sectors, while HiddenSectors stays 63.
PartitionInformationEx mbrEntry(const MbrEntry& slot, std::uint64_t base, std::uint32_t bps) {
    PartitionInformationEx entry;
    entry.PartitionStyle = kPartitionStyleMbr;
    if (slot.type == kPartitionEntryUnused) return entry;
    entry.StartingOffset = sectorBytes(base + slot.start, bps);
    entry.PartitionLength = sectorBytes(slot.sectors, bps);
    entry.Mbr.PartitionType = slot.type;
    entry.Mbr.BootIndicator = slot.bootIndicator == 0x80;
    entry.Mbr.RecognizedPartition = isRecognizedPartition(slot.type);
    entry.Mbr.HiddenSectors = slot.start;
    return entry;
}

// Needs the complete list, because the numbers run on from the primaries into the logical
// partitions. Types 0x07, 0x0F, 0, 0 followed by an EBR with 0x07, 0x05, 0, 0 get 1, 0, 0, 0 and
// 2, 0, 0, 0.
void numberMbrEntries(std::vector<PartitionInformationEx>& entries) {
    std::uint32_t next = 1;
    for (auto& entry : entries)
        if (entry.Mbr.PartitionType != kPartitionEntryUnused && !isContainerPartition(entry.Mbr.PartitionType))
            entry.PartitionNumber = next++;
}

}  // namespace

std::optional<GptRead> readGptCopy(const SectorDisk& disk, std::uint64_t lba) {
    const auto sector = readSectors(disk, lba, 1);
    if (sector.empty()) return std::nullopt;
    const auto header = decodeGptHeader(sector);
    // A header that names another sector as its own place is refused even though its CRC matches,
    // for instance one copied from elsewhere on the disk.
    if (!header || header->currentLba != lba) return std::nullopt;
    const auto arraySectors = gptArraySectors(header->entryCount, header->entrySize, disk.bytesPerSector);
    const auto array = readSectors(disk, header->entriesLba, arraySectors);
    const std::uint64_t arrayBytes = std::uint64_t{header->entryCount} * header->entrySize;
    if (array.empty() || arrayBytes > array.size()) return std::nullopt;
    // The CRC covers exactly count times size bytes, not the padding of the last sector. 128
    // entries of 128 bytes make 16384 bytes, which is 32 sectors of 512 bytes.
    if (crc32(Bytes(array).first(arrayBytes)) != header->entriesCrc) return std::nullopt;
    return GptRead{*header, decodeGptEntries(array, header->entryCount, header->entrySize), lba != 1};
}

DiskLayout gptDiskLayout(const GptRead& gpt, std::uint32_t bps) {
    DiskLayout layout;
    layout.PartitionStyle = kPartitionStyleGpt;
    layout.Gpt.DiskId = gpt.header.diskGuid;
    layout.Gpt.StartingUsableOffset = sectorBytes(gpt.header.firstUsableLba, bps);
    layout.Gpt.UsableLength = rangeBytes(gpt.header.firstUsableLba, gpt.header.lastUsableLba, bps);
    layout.Gpt.MaxPartitionCount = gpt.header.entryCount;
    for (std::size_t i = 0; i < gpt.entries.size(); ++i) {
        const GptEntry& slot = gpt.entries[i];
        if (!slot.used()) continue;
        PartitionInformationEx entry;
        entry.PartitionStyle = kPartitionStyleGpt;
        entry.StartingOffset = sectorBytes(slot.firstLba, bps);
        entry.PartitionLength = rangeBytes(slot.firstLba, slot.lastLba, bps);
        // The number comes from the array slot, not from the position in `layout.entries`: used
        // slots 0 and 2 become partitions 1 and 3.
        entry.PartitionNumber = static_cast<std::uint32_t>(i + 1);
        entry.Gpt.PartitionType = slot.type;
        entry.Gpt.PartitionId = slot.unique;
        entry.Gpt.Attributes = slot.attributes;
        entry.Gpt.Name = slot.name;
        layout.entries.push_back(entry);
    }
    return layout;
}

namespace {

DiskLayout mbrLayout(const SectorDisk& disk, const BootRecord& mbr) {
    const std::uint32_t bps = disk.bytesPerSector;
    DiskLayout layout;
    layout.PartitionStyle = kPartitionStyleMbr;
    layout.Mbr.Signature = mbr.diskSignature;
    const MbrEntry* extended = nullptr;
    for (const auto& slot : mbr.entries) {
        layout.entries.push_back(mbrEntry(slot, 0, bps));
        // Only the first extended entry with a non-zero start is walked; later ones are still
        // listed. A start of 0 would send the walk to the MBR itself.
        if (!extended && isExtendedType(slot.type) && slot.start != 0) extended = &slot;
    }
    if (extended) {
        const auto chain =
            walkExtendedChain(bootRecordSource(disk), extended->start, extended->sectors, disk.sectorCount);
        // Links count from the extended partition's start, other slots from their own EBR. With
        // the extended partition at 2048 and an EBR at 22528, a link with start 40960 leads to
        // sector 43008, not 63488.
        for (const auto& ebr : chain)
            for (const auto& slot : ebr.entries)
                layout.entries.push_back(mbrEntry(slot, isExtendedType(slot.type) ? extended->start : ebr.lba, bps));
    }
    numberMbrEntries(layout.entries);
    return layout;
}

bool hasProtectiveEntry(const BootRecord& mbr) {
    return std::any_of(mbr.entries.begin(), mbr.entries.end(),
                       [](const MbrEntry& e) { return e.type == kPartitionGptProtective; });
}

}  // namespace

std::optional<GptRead> readGpt(const SectorDisk& disk) {
    auto gpt = readGptCopy(disk, 1);
    // The guard keeps the last LBA from wrapping on a disk of no sectors, and from being sector 0
    // on a disk of one.
    if (!gpt && disk.sectorCount > 1) gpt = readGptCopy(disk, disk.sectorCount - 1);
    return gpt;
}

bool gptCopiesMatch(const SectorDisk& disk) {
    // Three sectors are the least that hold sector 0 and two separate headers; with two, LBA 1
    // would be compared with itself.
    if (disk.sectorCount < 3) return false;
    const std::uint64_t last = disk.sectorCount - 1;
    const auto primary = readGptCopy(disk, 1);
    const auto backup = readGptCopy(disk, last);
    if (!primary || !backup) return false;
    const GptHeader& p = primary->header;
    const GptHeader& b = backup->header;
    // entriesLba is not compared, since each copy keeps its entry array in a different place.
    return p.backupLba == last && b.backupLba == 1 && p.firstUsableLba == b.firstUsableLba &&
           p.lastUsableLba == b.lastUsableLba && p.diskGuid == b.diskGuid && p.entryCount == b.entryCount &&
           p.entrySize == b.entrySize && p.entriesCrc == b.entriesCrc && primary->entries == backup->entries;
}

bool hasGptHeader(const SectorDisk& disk) {
    for (const std::uint64_t lba : {std::uint64_t{1}, disk.sectorCount - 1}) {
        // On a disk of no sectors the last LBA in the list above has wrapped, but this returns
        // before it is used.
        if (disk.sectorCount < 2) return false;
        const auto header = decodeGptHeader(readSectors(disk, lba, 1));
        if (header && header->currentLba == lba) return true;
    }
    return false;
}

std::optional<GptRead> readGptDisk(const SectorDisk& disk) {
    const auto sector0 = readSectors(disk, 0, 1);
    if (sector0.empty()) return std::nullopt;
    // A boot record of its own (no protective entry) makes an MBR disk,
    // whatever GPT remains lie further on.
    const auto mbr = decodeBootRecord(sector0);
    if (mbr && mbr->bootMark && !hasProtectiveEntry(*mbr)) return std::nullopt;
    return readGpt(disk);
}

DiskLayout decodeDiskLayout(const SectorDisk& disk) {
    const auto sector0 = readSectors(disk, 0, 1);
    const auto mbr = decodeBootRecord(sector0);
    if (!mbr || !mbr->bootMark) return {};
    if (!hasProtectiveEntry(*mbr)) return mbrLayout(disk, *mbr);
    const auto gpt = readGpt(disk);
    // A protective entry without a whole GPT gives a raw layout; the MBR slots are not used as a
    // fallback.
    if (!gpt) return {};
    return gptDiskLayout(*gpt, disk.bytesPerSector);
}

Win32Error copyLayout(const DiskLayout& from, DriveLayoutInformationEx& to) {
    // Checked before the first write, so the caller's record is untouched when the entries do not
    // fit.
    if (from.entries.size() > to.PartitionEntry.size()) return kErrorInsufficientBuffer;
    to.PartitionStyle = from.PartitionStyle;
    to.PartitionCount = static_cast<std::uint32_t>(from.entries.size());
    to.Mbr = from.PartitionStyle == kPartitionStyleMbr ? from.Mbr : DriveLayoutInformationMbr{};
    to.Gpt = from.PartitionStyle == kPartitionStyleGpt ? from.Gpt : DriveLayoutInformationGpt{};
    // Clears the slots past the copied entries too, so nothing from an earlier use of the record
    // remains there.
    std::fill(to.PartitionEntry.begin(), to.PartitionEntry.end(), PartitionInformationEx{});
    std::copy(from.entries.begin(), from.entries.end(), to.PartitionEntry.begin());
    return kErrorSuccess;
}

// Takes the type, boot flag and hidden sectors from the Mbr part without looking at
// PartitionStyle, so it is meant for MBR entries; copyLayout turns GPT layouts away before calling
// it.
PartitionInformation basicEntry(const PartitionInformationEx& entry) {
    PartitionInformation basic;
    basic.StartingOffset = entry.StartingOffset;
    basic.PartitionLength = entry.PartitionLength;
    basic.HiddenSectors = entry.Mbr.HiddenSectors;
    basic.PartitionNumber = entry.PartitionNumber;
    basic.PartitionType = entry.Mbr.PartitionType;
    basic.BootIndicator = entry.Mbr.BootIndicator;
    basic.RecognizedPartition = entry.Mbr.RecognizedPartition;
    basic.RewritePartition = entry.RewritePartition;
    return basic;
}

PartitionInformationEx exEntry(const PartitionInformation& entry) {
    PartitionInformationEx ex;
    ex.PartitionStyle = kPartitionStyleMbr;
    ex.StartingOffset = entry.StartingOffset;
    ex.PartitionLength = entry.PartitionLength;
    ex.PartitionNumber = entry.PartitionNumber;
    ex.RewritePartition = entry.RewritePartition;
    // The values are matched by position and must follow the order in which the Mbr struct
    // declares its fields.
    ex.Mbr = {entry.PartitionType, entry.BootIndicator, entry.RecognizedPartition, entry.HiddenSectors};
    return ex;
}

Win32Error copyLayout(const DiskLayout& from, DriveLayoutInformation& to) {
    // The style is tested before the size, so a GPT layout gets this error however small the
    // record is. A raw layout passes and gives a count of 0.
    if (from.PartitionStyle == kPartitionStyleGpt) return kErrorInvalidFunction;
    if (from.entries.size() > to.PartitionEntry.size()) return kErrorInsufficientBuffer;
    to.PartitionCount = static_cast<std::uint32_t>(from.entries.size());
    to.Signature = from.Mbr.Signature;
    std::fill(to.PartitionEntry.begin(), to.PartitionEntry.end(), PartitionInformation{});
    std::transform(from.entries.begin(), from.entries.end(), to.PartitionEntry.begin(), basicEntry);
    return kErrorSuccess;
}

}  // namespace platform::part
