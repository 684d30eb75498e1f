#include "platform/image/MbrWriteOrder.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "platform/image/ImageLayout.h"
#include "platform/part/Mbr.h"

namespace platform::image {
namespace {

// Beyond this many changed sectors the order is not searched: the preferred
// one is checked alone (no table the writers make changes so many at once
// but a new chain, which that order writes safely). The search decodes the
// whole table at most once for each set of the changed sectors, so the
// bound keeps a table write that has no safe order to a few thousand
// decodes before it falls back.
constexpr std::size_t kSearchedSectors = 12;

// The disk as it would read with some of the pending sectors written over it.
class Overlay {
public:
    explicit Overlay(ImageDisk& disk) : disk_(disk) {}
    void land(const PendingSector& s) { landed_[s.lba] = &s.bytes; }
    part::SectorDisk sectors() const {
        part::SectorDisk view = sectorDisk(disk_);
        view.read = [this](std::uint64_t lba, MutableBytes out) {
            if (const auto it = landed_.find(lba); it != landed_.end()) {
                std::copy_n(it->second->begin(), std::min(out.size(), it->second->size()), out.begin());
                return true;
            }
            return disk_.read(lba * disk_.bytesPerSector(), out) == kErrorSuccess;
        };
        return view;
    }

private:
    ImageDisk& disk_;
    std::map<std::uint64_t, const std::vector<std::uint8_t>*> landed_;
};

// What the system reads of an MBR table: its partitions, and whether its
// chain is whole (every EBR it follows is marked, and it ends where its last
// EBR links nowhere: not at a link out of the extended partition, to a
// sector that holds no EBR, or back into the chain).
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

bool same(ImageDisk& disk, const PendingSector& s) {
    std::vector<std::uint8_t> now(disk.bytesPerSector());
    return disk.read(s.lba * disk.bytesPerSector(), now) == kErrorSuccess && now == s.bytes;
}

// The search for an order of the changed sectors in which every state a cut
// leaves reads as allowed. `pending` is in the order preferred where more
// than one is safe: a new EBR before the link to it.
class OrderSearch {
public:
    OrderSearch(ImageDisk& disk, const std::vector<PendingSector>& pending) : disk_(disk), pending_(pending) {
        std::vector<std::size_t> all(pending_.size());
        for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
        before_ = readingWith({});
        after_ = readingWith(all);
        std::set_intersection(before_.partitions.begin(), before_.partitions.end(), after_.partitions.begin(),
                              after_.partitions.end(), std::inserter(kept_, kept_.end()));
        std::set_union(before_.partitions.begin(), before_.partitions.end(), after_.partitions.begin(),
                       after_.partitions.end(), std::inserter(known_, known_.end()));
    }

    // The indices of `pending` in a safe order, when there is one.
    std::optional<std::vector<std::size_t>> find() {
        std::vector<std::size_t> order;
        if (pending_.size() > kSearchedSectors) {
            for (std::size_t i = 0; i < pending_.size(); ++i) {
                order.push_back(i);
                if (!allowed(readingWith(order))) return std::nullopt;
            }
            return order;
        }
        if (!extend(0, order)) return std::nullopt;
        return order;
    }

private:
    std::uint64_t fullMask() const { return (1ULL << pending_.size()) - 1; }

    // The disk with the pending sectors of `landed` written over it.
    Reading readingWith(const std::vector<std::size_t>& landed) const {
        Overlay overlay(disk_);
        for (const std::size_t i : landed) overlay.land(pending_[i]);
        return readingOf(overlay.sectors());
    }
    // Whether the disk reads safely with the pending sectors of `mask`
    // written; each set is decoded once however many orders reach it.
    bool allowedAfter(std::uint64_t mask) {
        const auto [known, fresh] = allowedAt_.try_emplace(mask, false);
        if (!fresh) return known->second;
        std::vector<std::size_t> landed;
        for (std::size_t i = 0; i < pending_.size(); ++i)
            if ((mask >> i & 1) != 0) landed.push_back(i);
        known->second = allowed(readingWith(landed));
        return known->second;
    }

    bool allowed(const Reading& now) const {
        if (now == before_ || now == after_) return true;
        return now.whole && std::includes(now.partitions.begin(), now.partitions.end(), kept_.begin(), kept_.end()) &&
               std::includes(known_.begin(), known_.end(), now.partitions.begin(), now.partitions.end());
    }

    bool extend(std::uint64_t mask, std::vector<std::size_t>& order) {
        if (mask == fullMask()) return true;
        if (deadEnds_.count(mask) != 0) return false;
        for (std::size_t i = 0; i < pending_.size(); ++i) {
            const std::uint64_t next = mask | 1ULL << i;
            if (next == mask || (next != fullMask() && !allowedAfter(next))) continue;
            order.push_back(i);
            if (extend(next, order)) return true;
            order.pop_back();
        }
        deadEnds_.insert(mask);
        return false;
    }

    ImageDisk& disk_;
    const std::vector<PendingSector>& pending_;
    Reading before_, after_;
    std::set<std::pair<std::uint64_t, std::uint64_t>> kept_, known_;
    std::set<std::uint64_t> deadEnds_;
    std::map<std::uint64_t, bool> allowedAt_;
};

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
    // Preferred: the EBRs last of the chain first (each new one before the
    // link to it), then sector 0.
    std::vector<PendingSector> pending;
    for (auto it = ebrs.rbegin(); it != ebrs.rend(); ++it)
        if (!same(disk, *it)) pending.push_back(std::move(*it));
    if (!same(disk, sector0)) pending.push_back(std::move(sector0));
    std::vector<std::vector<PendingSector>> batches;
    if (const auto order = OrderSearch(disk, pending).find()) {
        for (const std::size_t i : *order) batches.push_back({std::move(pending[i])});
        return batches;
    }
    // No order keeps them all: sector 0 first loses its extended entry (a
    // whole table, the old one without its logical partitions), then the
    // EBRs, which nothing names now, then the new sector 0.
    if (auto cut = sectorZeroWithoutChain(disk)) batches.push_back({std::move(*cut)});
    std::vector<PendingSector> chain;
    for (PendingSector& s : pending)
        if (s.lba != 0) chain.push_back(std::move(s));
        else sector0 = std::move(s);
    if (!chain.empty()) batches.push_back(std::move(chain));
    batches.push_back({std::move(sector0)});
    return batches;
}

}  // namespace platform::image
