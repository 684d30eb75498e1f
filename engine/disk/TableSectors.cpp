/*
 * Keeps the bytes of the sectors a disk's partition table lies in, so that they can be written
 * back if a change must be undone. recoveryTableSectors lists the sectors a recovery may touch,
 * read takes their bytes before the change, and restore puts back what differs and words the
 * outcome. Changed, putBack and restore leave the saved bytes as they are, so they can be run
 * again.
 */
#include "engine/disk/TableSectors.h"

#include <algorithm>
#include <set>

#include "engine/disk/CopyChunks.h"
#include "engine/disk/DiskConstants.h"
#include "engine/disk/DiskIo.h"
#include "engine/disk/ExtendedChain.h"
#include "engine/disk/RecoveryCheck.h"
#include "platform/part/Gpt.h"

namespace diskengine {
namespace {

// How many sectors a report names before it only counts the rest.
constexpr std::size_t kListedSectors = 8;

// The entry array the system writes: room for at least 128 entries, and no
// more than leaves room for both copies on the disk (a larger one is refused).
std::uint64_t gptArraySectors(const platform::DriveLayoutInformationEx& layout, std::uint32_t bytesPerSector,
                              std::uint64_t diskSectors) {
    const std::uint32_t entries = std::max(layout.Gpt.MaxPartitionCount, platform::part::kGptDefaultEntryCount);
    const std::uint64_t array =
        platform::part::gptArraySectors(entries, platform::part::kGptEntryBytes, bytesPerSector);
    return std::min(array, diskSectors / 2);
}

}  // namespace

std::optional<TableSectors> TableSectors::read(const platform::DeviceHandle& device, std::uint32_t bytesPerSector,
                                               const std::vector<std::uint64_t>& sectors) {
    TableSectors table;
    table.bytesPerSector_ = bytesPerSector;
    for (const std::uint64_t sector : sectors) {
        auto bytes = readSector(device, bytesPerSector, sector);
        // One unreadable sector gives up the whole set, so a caller holds either all the sectors
        // it asked for or nothing.
        if (!bytes) return std::nullopt;
        table.before_.emplace(sector, std::move(*bytes));
    }
    return table;
}

std::vector<std::uint64_t> TableSectors::changed(const platform::DeviceHandle& device) const {
    std::vector<std::uint64_t> differ;
    for (const auto& [sector, bytes] : before_) {
        const auto now = readSector(device, bytesPerSector_, sector);
        // A sector that cannot be read now counts as changed, so putBack tries to write it and
        // restore names it if it still cannot be read.
        if (!now || *now != bytes) differ.push_back(sector);
    }
    return differ;
}

std::vector<std::uint64_t> TableSectors::putBack(const platform::DeviceHandle& device) const {
    for (const std::uint64_t sector : changed(device)) {
        const std::vector<std::uint8_t>& bytes = before_.at(sector);
        std::uint32_t done = 0;
        platform::WriteAt(device, sector * bytesPerSector_, bytes, done);
    }
    // Reading the sectors again, not the result of each write, decides what is reported: a write
    // that failed shows up here as a sector that still differs.
    return changed(device);
}

std::string TableSectors::restore(const platform::DeviceHandle& device, const TableRestoreTexts& texts) const {
    const std::vector<std::uint64_t> differ = putBack(device);
    const bool flushed = FlushDevice(device) == platform::kErrorSuccess;
    // What still reads differently is said first: an unconfirmed flush does
    // not make those sectors whole.
    if (!differ.empty())
        return "The partition table could not be put back as it was: " + sectorListText(differ) +
               (differ.size() == 1 ? " differs" : " differ") + " from before.";
    if (!flushed) return texts.unconfirmed;
    return texts.whole;
}

std::vector<std::uint64_t> recoveryTableSectors(const platform::DriveLayoutInformationEx& layout,
                                                std::uint32_t bytesPerSector, std::uint64_t diskSectors,
                                                std::span<const RecoveryEntry> entries) {
    std::set<std::uint64_t> sectors;
    if (diskSectors == 0) return {};
    // Sector 0, and both GPT copies: a new table of either style clears them.
    const std::uint64_t array = gptArraySectors(layout, bytesPerSector, diskSectors);
    // With an array of 32 sectors these loops take sectors 0 to 33 and the last 33 of the disk. On
    // a small disk the two ranges may meet; the set holds each sector once and in order.
    for (std::uint64_t i = 0; i <= 1 + array && i < diskSectors; ++i) sectors.insert(i);
    for (std::uint64_t i = 0; i <= array && i < diskSectors; ++i) sectors.insert(diskSectors - 1 - i);
    for (const std::uint64_t ebr : chainEbrSectors(layout, bytesPerSector))
        if (ebr < diskSectors) sectors.insert(ebr);
    // A logical partition's EBR goes kEbrGap sectors before its start. That sector is saved
    // whether the entry becomes logical or primary, as the placement is not worked out here.
    // Requiring start > kEbrGap keeps the subtraction from wrapping.
    for (const RecoveryEntry& entry : entries)
        if (isUsedEntry(entry) && entry.start > kEbrGap && entry.start - kEbrGap < diskSectors)
            sectors.insert(entry.start - kEbrGap);
    return {sectors.begin(), sectors.end()};
}

std::string sectorListText(const std::vector<std::uint64_t>& sectors) {
    if (sectors.empty()) return "no sector";
    std::string text = sectors.size() == 1 ? "sector " : "sectors ";
    const std::size_t listed = std::min(sectors.size(), kListedSectors);
    for (std::size_t i = 0; i < listed; ++i) {
        // The last number is joined by "and" only when the list is complete: three sectors read
        // "sectors 1, 2 and 3", while ten give eight numbers parted by commas and then "and 2
        // more".
        if (i != 0) text += i + 1 == listed && listed == sectors.size() ? " and " : ", ";
        text += std::to_string(sectors[i]);
    }
    if (listed < sectors.size()) text += " and " + std::to_string(sectors.size() - listed) + " more";
    return text;
}

}  // namespace diskengine
