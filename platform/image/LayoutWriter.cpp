/*
 * Turns partition entries into MBR, EBR and GPT sectors and writes them to a disk image. Both
 * layout writers build and check every sector in memory first, so an entry that is refused leaves
 * the disk untouched; after that, the order of writes and flushes carries the protection against a
 * cut. MBR sectors are ordered by mbrWriteBatches, while the GPT order is decided here from which
 * copy is whole. createDisk combines these writers with deleteLayout to start from an empty table.
 */
#include "platform/image/LayoutWriter.h"

#include <algorithm>

#include "platform/image/ImageLayout.h"
#include "platform/image/MbrWriteOrder.h"
#include "platform/part/Crc32.h"
#include "platform/part/Gpt.h"
#include "platform/part/Mbr.h"

namespace platform::image {
namespace {

using part::MbrEntry;

constexpr std::uint32_t kMinGptEntries = part::kGptDefaultEntryCount;

// The result is one full sector in any case: an LBA past the end or a failed read gives zeros,
// including over bytes a failed read may have filled.
std::vector<std::uint8_t> readSector(ImageDisk& disk, std::uint64_t lba) {
    std::vector<std::uint8_t> sector(disk.bytesPerSector());
    if (lba >= disk.sectorCount() || disk.read(lba * disk.bytesPerSector(), sector) != kErrorSuccess)
        std::fill(sector.begin(), sector.end(), std::uint8_t{0});
    return sector;
}

// Stops at the first error; sectors written before it stay written.
Win32Error writeAll(ImageDisk& disk, const std::vector<PendingSector>& sectors) {
    for (const auto& s : sectors)
        if (auto error = disk.write(s.lba * disk.bytesPerSector(), s.bytes); error != kErrorSuccess) return error;
    return kErrorSuccess;
}

// The sectors in order, then onto the medium: a flush that fails is a write
// that failed.
Win32Error writeFlushed(ImageDisk& disk, const std::vector<PendingSector>& sectors) {
    if (auto error = writeAll(disk, sectors); error != kErrorSuccess) return error;
    return disk.flush();
}

bool wholeGptCopy(ImageDisk& disk, std::uint64_t headerLba) {
    return part::readGptCopy(sectorDisk(disk), headerLba).has_value();
}

bool used(const PartitionInformationEx& e) { return e.Mbr.PartitionType != kPartitionEntryUnused; }

// An entry's first sector and sector count, when it is aligned and on the disk.
std::optional<std::pair<std::uint64_t, std::uint64_t>> extent(const ImageDisk& disk, const PartitionInformationEx& e) {
    const std::uint64_t bps = disk.bytesPerSector();
    if (e.StartingOffset % bps != 0 || e.PartitionLength % bps != 0) return std::nullopt;
    const std::uint64_t first = e.StartingOffset / bps, count = e.PartitionLength / bps;
    // The first test keeps the subtraction in the second from wrapping. An empty extent exactly at
    // the end of the disk passes, so callers that read or write at `first` need their own bound.
    if (first > disk.sectorCount() || count > disk.sectorCount() - first) return std::nullopt;
    return std::pair{first, count};
}

std::optional<MbrEntry> slotFor(const ImageDisk& disk, const PartitionInformationEx& e, std::uint64_t base) {
    if (!used(e)) return MbrEntry{};
    const auto range = extent(disk, e);
    // With a nonzero base the entry must begin after it, which also keeps first - base from
    // wrapping. Start and count must each fit the 32-bit fields of a slot, so at 512 bytes a
    // sector a partition must stay just under 2 TiB.
    if (!range || (base != 0 && range->first <= base) || range->first - base > 0xFFFFFFFFu ||
        range->second > 0xFFFFFFFFu)
        return std::nullopt;
    MbrEntry slot;
    slot.bootIndicator = e.Mbr.BootIndicator ? 0x80 : 0x00;
    slot.type = e.Mbr.PartitionType;
    slot.start = static_cast<std::uint32_t>(range->first - base);
    slot.sectors = static_cast<std::uint32_t>(range->second);
    slot.chsFirst = part::chsFor(range->first);
    // The last sector is inclusive: first 2048 with 2048 sectors ends at 4095. A count of zero
    // uses the first sector itself, since subtracting 1 would wrap.
    slot.chsLast = part::chsFor(range->first + (range->second ? range->second - 1 : 0));
    return slot;
}

// The four slots of one boot record: partitions relative to `self`, links
// relative to `extendedStart`. nullopt when an entry cannot be stored.
std::optional<std::array<MbrEntry, 4>> bootTable(const ImageDisk& disk, const PartitionInformationEx* group,
                                                 std::uint64_t self, std::uint64_t extendedStart, bool isMbr) {
    std::array<MbrEntry, 4> table{};
    for (std::size_t i = 0; i < 4; ++i) {
        const bool link = !isMbr && isContainerPartition(group[i].Mbr.PartitionType);
        // In the MBR even the container counts from sector 0. In an EBR at 6144 with the extended
        // partition at 2048, a partition at 6207 is stored as 63 and a link to 10240 as 8192.
        const auto slot = slotFor(disk, group[i], isMbr ? 0 : (link ? extendedStart : self));
        if (!slot) return std::nullopt;
        table[i] = *slot;
    }
    return table;
}

// Gives the sector where the next EBR goes. No usable container in the group means the chain ends
// here.
std::optional<std::uint64_t> firstContainer(const ImageDisk& disk, const PartitionInformationEx* group) {
    for (std::size_t i = 0; i < 4; ++i)
        if (used(group[i]) && isContainerPartition(group[i].Mbr.PartitionType)) {
            const auto range = extent(disk, group[i]);
            if (range) return range->first;
        }
    return std::nullopt;
}

}  // namespace

// The sectors reach the disk in the order mbrWriteBatches gives, each batch
// flushed: a cut at any write leaves the old table, the new one, or a whole
// chain that holds every partition both hold and none that neither holds.
Win32Error writeMbrLayout(ImageDisk& disk, std::uint32_t signature,
                          const std::vector<PartitionInformationEx>& entries) {
    if (entries.size() % 4 != 0) return kErrorInvalidParameter;
    std::vector<PartitionInformationEx> all = entries;
    // No entries still means a table of four unused slots, because bootTable reads a full group
    // through the pointer.
    if (all.empty()) all.resize(4);
    auto mbrTable = bootTable(disk, all.data(), 0, 0, true);
    if (!mbrTable) return kErrorInvalidParameter;
    auto sector0 = readSector(disk, 0);
    part::encodeBootTable(sector0, *mbrTable);
    putLe32(sector0, part::kMbrSignatureOffset, signature);

    std::vector<PendingSector> ebrs;
    const auto extendedStart = firstContainer(disk, all.data());
    std::optional<std::uint64_t> ebr = extendedStart;
    // Each group is placed where the previous group's container starts. With the extended
    // partition at 2048 and a link to 6144 in entries 4-7, that group goes to sector 2048 and
    // entries 8-11 go to 6144. A group without a link ends the loop, and later groups are dropped.
    for (std::size_t g = 4; g < all.size() && ebr; g += 4) {
        // Sector 0 belongs to the MBR, and extent lets an empty container sit at the very end of
        // the disk, where no EBR can be written.
        if (*ebr == 0 || *ebr >= disk.sectorCount()) return kErrorInvalidParameter;
        const auto table = bootTable(disk, all.data() + g, *ebr, *extendedStart, false);
        if (!table) return kErrorInvalidParameter;
        std::vector<std::uint8_t> sector(disk.bytesPerSector(), 0);
        part::encodeBootTable(sector, *table);
        ebrs.push_back({*ebr, std::move(sector)});
        ebr = firstContainer(disk, all.data() + g);
    }
    for (const auto& batch : mbrWriteBatches(disk, std::move(ebrs), {0, std::move(sector0)}))
        if (auto error = writeFlushed(disk, batch); error != kErrorSuccess) return error;
    return kErrorSuccess;
}

namespace {

std::vector<std::uint8_t> protectiveMbr(ImageDisk& disk) {
    // Built over the present sector 0, so that only its table is replaced.
    auto sector = readSector(disk, 0);
    MbrEntry slot;
    slot.type = kPartitionGptProtective;
    slot.start = 1;
    // Everything after sector 0 is covered, capped at what the 32-bit field holds.
    slot.sectors = static_cast<std::uint32_t>(std::min<std::uint64_t>(disk.sectorCount() - 1, 0xFFFFFFFFu));
    slot.chsFirst = {0x00, 0x02, 0x00};
    slot.chsLast = {0xFF, 0xFF, 0xFF};
    part::encodeBootTable(sector, {slot, MbrEntry{}, MbrEntry{}, MbrEntry{}});
    return sector;
}

}  // namespace

Win32Error writeGptLayout(ImageDisk& disk, const DriveLayoutInformationGpt& gpt,
                          const std::vector<PartitionInformationEx>& entries) {
    const std::uint32_t bps = disk.bytesPerSector();
    const std::uint64_t n = disk.sectorCount();
    // The array never shrinks below the default count and grows to hold all the entries given,
    // whatever MaxPartitionCount asks for.
    const std::uint32_t count =
        std::max({gpt.MaxPartitionCount, kMinGptEntries, static_cast<std::uint32_t>(entries.size())});
    const std::uint64_t arraySectors = part::gptArraySectors(count, part::kGptEntryBytes, bps);
    // Room for the protective MBR, two headers, two arrays and at least one usable sector. With
    // 128 entries at 512 bytes a sector each array takes 32 sectors, so 68 is the smallest disk;
    // its one usable sector is 34, both minFirst and maxLast.
    if (n < 3 + 2 * arraySectors + 1) return kErrorInvalidParameter;
    const std::uint64_t minFirst = 2 + arraySectors, maxLast = n - 2 - arraySectors;
    // The caller may narrow the usable range but not widen it into the headers or arrays.
    std::uint64_t firstUsable = std::max(minFirst, gpt.StartingUsableOffset / bps);
    std::uint64_t lastUsable = maxLast;
    if (gpt.UsableLength != 0) lastUsable = std::min(maxLast, firstUsable + gpt.UsableLength / bps - 1);

    std::vector<std::uint8_t> array(arraySectors * bps, 0);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        // A skipped entry leaves its slot zeroed, and later entries keep their own index in the
        // array.
        if (e.Gpt.PartitionType.isNull()) continue;
        if (e.StartingOffset % bps != 0 || e.PartitionLength % bps != 0 || e.PartitionLength == 0)
            return kErrorInvalidParameter;
        part::GptEntry slot;
        slot.type = e.Gpt.PartitionType;
        slot.unique = e.Gpt.PartitionId.isNull() ? NewGuid() : e.Gpt.PartitionId;
        slot.firstLba = e.StartingOffset / bps;
        // lastLba is inclusive: a start of 2048 with 4096 sectors ends at 6143. The zero length
        // refused above would put it before firstLba.
        slot.lastLba = slot.firstLba + e.PartitionLength / bps - 1;
        slot.attributes = e.Gpt.Attributes;
        slot.name = e.Gpt.Name;
        if (slot.firstLba < firstUsable || slot.lastLba > lastUsable) return kErrorInvalidParameter;
        part::encodeGptEntry(array, i * part::kGptEntryBytes, slot);
    }

    part::GptHeader header;
    header.firstUsableLba = firstUsable;
    header.lastUsableLba = lastUsable;
    header.diskGuid = gpt.DiskId.isNull() ? NewGuid() : gpt.DiskId;
    header.entryCount = count;
    // Taken once all slots are encoded, over the entries without the padding of the last sector,
    // as the reader checks it. Both headers share the value because both copies hold the same
    // array.
    header.entriesCrc = part::crc32(Bytes(array).first(std::size_t{count} * part::kGptEntryBytes));
    std::array<std::vector<PendingSector>, 2> copies;  // the primary, then the backup
    for (bool primary : {true, false}) {
        // The two headers differ only in these three fields: each names itself, its counterpart
        // and its own array. The backup array lies directly before the backup header.
        header.currentLba = primary ? 1 : n - 1;
        header.backupLba = primary ? n - 1 : 1;
        header.entriesLba = primary ? 2 : n - 1 - arraySectors;
        std::vector<std::uint8_t> headerSector(bps, 0);
        part::encodeGptHeader(headerSector, header);
        // The entries stand before the header because the loop below writes each copy in this
        // order.
        copies[primary ? 0 : 1] = {{header.entriesLba, array}, {header.currentLba, std::move(headerSector)}};
    }
    // A cut at any write leaves one whole copy: the one written first is the
    // copy that is not whole now (the primary when both are), and it is on the
    // medium before the other is touched; its entries are on the medium
    // before its header, so that no header ever names entries not yet there.
    // The protective MBR comes last, so that a disk read as MBR until then
    // turns GPT only once both copies are there.
    const bool backupFirst = wholeGptCopy(disk, 1) && !wholeGptCopy(disk, n - 1);
    // Index 0 is the primary and 1 the backup. A write or flush that fails in the first copy
    // returns before the second is touched.
    for (const std::size_t copy : {backupFirst ? 1u : 0u, backupFirst ? 0u : 1u})
        for (const PendingSector& part : copies[copy])
            if (auto error = writeFlushed(disk, {part}); error != kErrorSuccess) return error;
    return writeFlushed(disk, {{0, protectiveMbr(disk)}});
}

Win32Error createDisk(ImageDisk& disk, const CreateDiskInformation& create) {
    if (create.PartitionStyle == kPartitionStyleGpt) {
        DriveLayoutInformationGpt gpt;
        gpt.DiskId = create.Gpt.DiskId;
        gpt.MaxPartitionCount = create.Gpt.MaxPartitionCount;
        return writeGptLayout(disk, gpt, {});
    }
    if (create.PartitionStyle != kPartitionStyleMbr) return kErrorInvalidParameter;
    // An MBR write does not reach the GPT headers, so they are zeroed beforehand. Sector 0 is
    // zeroed too, so boot code does not survive here as it does in writeMbrLayout alone.
    if (auto error = deleteLayout(disk); error != kErrorSuccess) return error;
    return writeMbrLayout(disk, create.Mbr.Signature, {});
}

Win32Error deleteLayout(ImageDisk& disk) {
    const std::uint64_t n = disk.sectorCount();
    std::vector<PendingSector> sectors;
    // On an empty disk n - 1 wraps to a huge value, which the range test drops along with 0 and 1.
    // On a disk of one or two sectors the last LBA repeats an earlier one, and that sector is just
    // zeroed twice.
    for (std::uint64_t lba : {std::uint64_t{0}, std::uint64_t{1}, n - 1})
        if (lba < n) sectors.push_back({lba, std::vector<std::uint8_t>(disk.bytesPerSector(), 0)});
    return writeAll(disk, sectors);
}

}  // namespace platform::image
