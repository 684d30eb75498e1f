#include "platform/image/MbrWriteOrder.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "platform/image/ImageLayout.h"
#include "platform/part/Mbr.h"

namespace platform::image {
namespace {

// The disk as it would read with `landed` written over it.
class Overlay {
public:
    explicit Overlay(ImageDisk& disk) : disk_(disk) {}
    void land(const std::vector<PendingSector>& batch) {
        for (const PendingSector& s : batch) landed_[s.lba] = s.bytes;
    }
    part::SectorDisk sectors() const {
        part::SectorDisk view = sectorDisk(disk_);
        view.read = [this](std::uint64_t lba, MutableBytes out) {
            if (const auto it = landed_.find(lba); it != landed_.end()) {
                std::copy_n(it->second.begin(), std::min(out.size(), it->second.size()), out.begin());
                return true;
            }
            return disk_.read(lba * disk_.bytesPerSector(), out) == kErrorSuccess;
        };
        return view;
    }

private:
    ImageDisk& disk_;
    std::map<std::uint64_t, std::vector<std::uint8_t>> landed_;
};

// What the system reads of an MBR table: its partitions, and whether its
// chain is whole (it ends where its last EBR links nowhere).
struct Reading {
    std::set<std::pair<std::uint64_t, std::uint64_t>> partitions;
    bool whole = true;
    friend bool operator==(const Reading&, const Reading&) = default;
};

bool chainWhole(const part::SectorDisk& disk) {
    std::vector<std::uint8_t> sector(disk.bytesPerSector);
    if (!disk.read(0, sector)) return true;
    const auto mbr = part::decodeBootRecord(sector);
    if (!mbr || !mbr->bootMark) return true;
    const auto extended = std::find_if(mbr->entries.begin(), mbr->entries.end(), [](const part::MbrEntry& e) {
        return part::isExtendedType(e.type) && e.start != 0;
    });
    if (extended == mbr->entries.end()) return true;
    const auto read = [&disk](std::uint64_t lba, MutableBytes out) {
        std::vector<std::uint8_t> whole(disk.bytesPerSector);
        if (lba >= disk.sectorCount || !disk.read(lba, whole)) return false;
        std::copy_n(whole.begin(), std::min(out.size(), whole.size()), out.begin());
        return true;
    };
    const auto chain = part::walkExtendedChain(read, extended->start, extended->sectors, disk.sectorCount);
    if (chain.empty()) return false;
    return std::none_of(chain.back().entries.begin(), chain.back().entries.end(),
                        [](const part::MbrEntry& e) { return part::isExtendedType(e.type) && e.start != 0; });
}

Reading readingOf(const part::SectorDisk& disk) {
    Reading reading;
    const auto layout = part::decodeDiskLayout(disk);
    for (const auto& e : layout.entries)
        if (e.Mbr.PartitionType != kPartitionEntryUnused && !isContainerPartition(e.Mbr.PartitionType))
            reading.partitions.insert({e.StartingOffset, e.PartitionLength});
    reading.whole = chainWhole(disk);
    return reading;
}

bool allowed(const Reading& now, const Reading& before, const Reading& after) {
    if (now == before || now == after) return true;
    return now.whole && std::includes(before.partitions.begin(), before.partitions.end(), now.partitions.begin(),
                                      now.partitions.end());
}

bool same(ImageDisk& disk, const PendingSector& s) {
    std::vector<std::uint8_t> now(disk.bytesPerSector());
    return disk.read(s.lba * disk.bytesPerSector(), now) == kErrorSuccess && now == s.bytes;
}

// The EBRs that change, last first, one batch each, then sector 0: taken
// when every state it passes through reads as allowed.
std::optional<std::vector<std::vector<PendingSector>>> oneByOne(ImageDisk& disk, std::vector<PendingSector> ebrs,
                                                                const PendingSector& sector0) {
    std::vector<std::vector<PendingSector>> batches;
    for (auto it = ebrs.rbegin(); it != ebrs.rend(); ++it)
        if (!same(disk, *it)) batches.push_back({*it});
    batches.push_back({sector0});
    Overlay overlay(disk);
    const Reading before = readingOf(overlay.sectors());
    Overlay all(disk);
    for (const auto& batch : batches) all.land(batch);
    const Reading after = readingOf(all.sectors());
    for (const auto& batch : batches) {
        overlay.land(batch);
        if (!allowed(readingOf(overlay.sectors()), before, after)) return std::nullopt;
    }
    return batches;
}

// Sector 0 as it is, without its extended entries: the old table less its
// logical partitions. None where sector 0 holds no table.
std::optional<PendingSector> sectorZeroWithoutChain(ImageDisk& disk) {
    std::vector<std::uint8_t> sector(disk.bytesPerSector(), 0);
    if (disk.read(0, sector) != kErrorSuccess) return std::nullopt;
    auto mbr = part::decodeBootRecord(sector);
    if (!mbr || !mbr->bootMark) return std::nullopt;
    for (part::MbrEntry& entry : mbr->entries)
        if (part::isExtendedType(entry.type)) entry = part::MbrEntry{};
    part::encodeBootTable(sector, mbr->entries);
    return PendingSector{0, std::move(sector)};
}

}  // namespace

std::vector<std::vector<PendingSector>> mbrWriteBatches(ImageDisk& disk, std::vector<PendingSector> ebrs,
                                                        PendingSector sector0) {
    if (auto batches = oneByOne(disk, ebrs, sector0)) return std::move(*batches);
    std::vector<std::vector<PendingSector>> batches;
    if (auto cut = sectorZeroWithoutChain(disk)) batches.push_back({std::move(*cut)});
    // Nothing names the EBRs now: they go together, the last first.
    std::reverse(ebrs.begin(), ebrs.end());
    if (!ebrs.empty()) batches.push_back(std::move(ebrs));
    batches.push_back({std::move(sector0)});
    return batches;
}

}  // namespace platform::image
