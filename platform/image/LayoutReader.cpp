/*
 * Decodes the partition table of a disk image into a DiskLayout and copies that layout into the
 * callers' drive layout structures. readDiskLayout starts from sector 0: a protective entry sends
 * it to the GPT, primary copy before backup, and otherwise the MBR slots and their extended chain
 * are followed. An image without a usable table gives a default DiskLayout rather than an error.
 * The two copyLayout overloads report a layout they cannot hold through SetLastError.
 */
#include "platform/image/LayoutReader.h"

#include <algorithm>

#include "platform/part/Crc32.h"
#include "platform/part/Gpt.h"
#include "platform/part/Mbr.h"

namespace platform::image {
namespace {

using part::MbrEntry;

// The returned callable keeps a reference to the disk, so it must not outlive it. It reads a whole
// sector and hands over only as many bytes as the given buffer takes.
part::SectorSource sectorSource(ImageDisk& disk) {
    return [&disk](std::uint64_t lba, MutableBytes sector) {
        const std::uint64_t bps = disk.bytesPerSector();
        if (lba >= disk.sectorCount()) return false;
        std::vector<std::uint8_t> whole(bps);
        if (disk.read(lba * bps, whole) != kErrorSuccess) return false;
        std::copy_n(whole.begin(), std::min<std::size_t>(sector.size(), whole.size()), sector.begin());
        return true;
    };
}

// An empty result stands for failure. The range test subtracts instead of adding, so a huge LBA or
// count decoded from a header cannot wrap around and pass.
std::vector<std::uint8_t> readSectors(ImageDisk& disk, std::uint64_t lba, std::uint64_t count) {
    const std::uint64_t bps = disk.bytesPerSector();
    if (lba >= disk.sectorCount() || count > disk.sectorCount() - lba) return {};
    std::vector<std::uint8_t> bytes(count * bps);
    if (disk.read(lba * bps, bytes) != kErrorSuccess) return {};
    return bytes;
}

PartitionInformationEx mbrEntry(const MbrEntry& slot, std::uint64_t base, std::uint32_t bps) {
    PartitionInformationEx entry;
    entry.PartitionStyle = kPartitionStyleMbr;
    // An unused slot still yields an entry, so each boot record adds its full group of slots to
    // the layout.
    if (slot.type == kPartitionEntryUnused) return entry;
    // Slot starts count from `base`, while offsets count from the start of the disk: base 2048 and
    // start 63 at 512 bytes a sector give 2111 * 512 = 1080832. HiddenSectors below keeps the
    // relative 63.
    entry.StartingOffset = (base + slot.start) * bps;
    entry.PartitionLength = std::uint64_t{slot.sectors} * bps;
    entry.Mbr.PartitionType = slot.type;
    entry.Mbr.BootIndicator = slot.bootIndicator == 0x80;
    entry.Mbr.RecognizedPartition = isRecognizedPartition(slot.type);
    entry.Mbr.HiddenSectors = slot.start;
    return entry;
}

// Only real partitions take a number, in table order. A primary, a container, an unused slot and a
// logical partition leave the two partitions with 1 and 2.
void numberMbrEntries(std::vector<PartitionInformationEx>& entries) {
    std::uint32_t next = 1;
    for (auto& entry : entries)
        if (entry.Mbr.PartitionType != kPartitionEntryUnused && !isContainerPartition(entry.Mbr.PartitionType))
            entry.PartitionNumber = next++;
}

struct GptRead {
    part::GptHeader header;
    std::vector<part::GptEntry> entries;
};

std::optional<GptRead> readGptAt(ImageDisk& disk, std::uint64_t lba) {
    const auto sector = readSectors(disk, lba, 1);
    if (sector.empty()) return std::nullopt;
    const auto header = part::decodeGptHeader(sector);
    // The header must name the sector it was read from, so a stray copy of a header elsewhere is
    // not taken for this one.
    if (!header || header->currentLba != lba) return std::nullopt;
    const auto arraySectors = part::gptArraySectors(header->entryCount, header->entrySize, disk.bytesPerSector());
    const auto array = readSectors(disk, header->entriesLba, arraySectors);
    // The checksum covers the entries alone, not the rest of the last sector read: 128 entries of
    // 128 bytes are 16384 bytes. The product is widened first because both factors come from the
    // disk.
    const std::uint64_t arrayBytes = std::uint64_t{header->entryCount} * header->entrySize;
    if (array.empty() || arrayBytes > array.size()) return std::nullopt;
    if (part::crc32(Bytes(array).first(arrayBytes)) != header->entriesCrc) return std::nullopt;
    return GptRead{*header, part::decodeGptEntries(array, header->entryCount, header->entrySize)};
}

DiskLayout gptLayout(const GptRead& gpt, std::uint32_t bps) {
    DiskLayout layout;
    layout.PartitionStyle = kPartitionStyleGpt;
    layout.Gpt.DiskId = gpt.header.diskGuid;
    layout.Gpt.StartingUsableOffset = gpt.header.firstUsableLba * bps;
    // Both bounds are inclusive, hence the + 1. An inverted range would wrap to a huge length, so
    // it leaves the default length instead.
    if (gpt.header.lastUsableLba >= gpt.header.firstUsableLba)
        layout.Gpt.UsableLength = (gpt.header.lastUsableLba - gpt.header.firstUsableLba + 1) * bps;
    layout.Gpt.MaxPartitionCount = gpt.header.entryCount;
    std::uint32_t next = 1;
    for (const auto& slot : gpt.entries) {
        // Numbers follow the used slots, not their array positions: used slots 0 and 2 become
        // partitions 1 and 2.
        if (!slot.used()) continue;
        PartitionInformationEx entry;
        entry.PartitionStyle = kPartitionStyleGpt;
        entry.StartingOffset = slot.firstLba * bps;
        if (slot.lastLba >= slot.firstLba) entry.PartitionLength = (slot.lastLba - slot.firstLba + 1) * bps;
        entry.PartitionNumber = next++;
        entry.Gpt.PartitionType = slot.type;
        entry.Gpt.PartitionId = slot.unique;
        entry.Gpt.Attributes = slot.attributes;
        entry.Gpt.Name = slot.name;
        layout.entries.push_back(entry);
    }
    return layout;
}

DiskLayout mbrLayout(ImageDisk& disk, const part::BootRecord& mbr) {
    const std::uint32_t bps = disk.bytesPerSector();
    DiskLayout layout;
    layout.PartitionStyle = kPartitionStyleMbr;
    layout.Mbr.Signature = mbr.diskSignature;
    const MbrEntry* extended = nullptr;
    for (const auto& slot : mbr.entries) {
        layout.entries.push_back(mbrEntry(slot, 0, bps));
        // The first extended slot with a nonzero start is the one followed; further ones are
        // listed but not walked.
        if (!extended && part::isExtendedType(slot.type) && slot.start != 0) extended = &slot;
    }
    if (extended) {
        const auto chain = part::walkExtendedChain(sectorSource(disk), extended->start, extended->sectors,
                                                   disk.sectorCount());
        // Inside the chain a partition counts from its own EBR, a link from the start of the
        // extended partition. With that start at 2048 and an EBR at 6144, a partition at 63 lies
        // at sector 6207 and a link of 8192 leads to sector 10240.
        for (const auto& ebr : chain)
            for (const auto& slot : ebr.entries)
                layout.entries.push_back(mbrEntry(slot, part::isExtendedType(slot.type) ? extended->start : ebr.lba, bps));
    }
    numberMbrEntries(layout.entries);
    return layout;
}

// One protective entry in any slot is enough, so a table that mixes it with ordinary entries is
// read as GPT.
bool hasProtectiveEntry(const part::BootRecord& mbr) {
    return std::any_of(mbr.entries.begin(), mbr.entries.end(),
                       [](const MbrEntry& e) { return e.type == kPartitionGptProtective; });
}

}  // namespace

DiskLayout readDiskLayout(ImageDisk& disk) {
    const auto sector0 = readSectors(disk, 0, 1);
    const auto mbr = part::decodeBootRecord(sector0);
    if (!mbr || !mbr->bootMark) return {};
    if (!hasProtectiveEntry(*mbr)) return mbrLayout(disk, *mbr);
    auto gpt = readGptAt(disk, 1);
    // The last sector holds the backup header. It is consulted only when the primary header or its
    // entries fail a check.
    if (!gpt && disk.sectorCount() > 0) gpt = readGptAt(disk, disk.sectorCount() - 1);
    if (!gpt) return {};
    return gptLayout(*gpt, disk.bytesPerSector());
}

bool copyLayout(const DiskLayout& from, DriveLayoutInformationEx& to) {
    // Checked before anything is stored, so a refused call leaves `to` as it was.
    if (from.entries.size() > to.PartitionEntry.size()) {
        SetLastError(kErrorInsufficientBuffer);
        return false;
    }
    to.PartitionStyle = from.PartitionStyle;
    to.PartitionCount = static_cast<std::uint32_t>(from.entries.size());
    to.Mbr = from.PartitionStyle == kPartitionStyleMbr ? from.Mbr : DriveLayoutInformationMbr{};
    to.Gpt = from.PartitionStyle == kPartitionStyleGpt ? from.Gpt : DriveLayoutInformationGpt{};
    // Clearing the whole array first keeps entries of an earlier layout from showing past
    // PartitionCount.
    std::fill(to.PartitionEntry.begin(), to.PartitionEntry.end(), PartitionInformationEx{});
    std::copy(from.entries.begin(), from.entries.end(), to.PartitionEntry.begin());
    return true;
}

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

bool copyLayout(const DiskLayout& from, DriveLayoutInformation& to) {
    // The older structure has no place for GUIDs or a GPT header, so a GPT layout is refused
    // before its size is looked at.
    if (from.PartitionStyle == kPartitionStyleGpt) {
        SetLastError(kErrorInvalidFunction);
        return false;
    }
    if (from.entries.size() > to.PartitionEntry.size()) {
        SetLastError(kErrorInsufficientBuffer);
        return false;
    }
    to.PartitionCount = static_cast<std::uint32_t>(from.entries.size());
    to.Signature = from.Mbr.Signature;
    std::fill(to.PartitionEntry.begin(), to.PartitionEntry.end(), PartitionInformation{});
    std::transform(from.entries.begin(), from.entries.end(), to.PartitionEntry.begin(), basicEntry);
    return true;
}

}  // namespace platform::image
