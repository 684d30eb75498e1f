#include "engine/disk/ClosedExtended.h"

#include <optional>
#include <set>

#include "engine/disk/ExtendedChain.h"
#include "engine/disk/PartitionBootSector.h"
#include "platform/part/Mbr.h"

namespace diskengine {
namespace {

using platform::part::isAnyExtendedType;

// The first entry of an EBR that links on: one of a container's type. Its
// start counts from the extended partition's first sector, so a link of
// start 0 leads back to the first EBR (the system's layout reports it so,
// and other tools follow it round).
std::optional<std::uint64_t> linkOf(const platform::part::BootRecord& ebr) {
    for (const auto& entry : ebr.entries)
        if (isAnyExtendedType(entry.type)) return entry.start;
    return std::nullopt;
}

// Where the chain of the extended partition `extended` breaks, in words (the
// chain ends at an EBR that links nowhere); empty when it is whole.
std::string chainBreak(const SectorReader& read, SectorRange extended, std::uint64_t diskSectors) {
    std::set<std::uint64_t> passed;
    std::optional<std::uint64_t> holder;
    for (std::uint64_t ebr = extended.first;;) {
        const std::string link =
            holder ? ebrAtText(*holder) + " links to sector " + std::to_string(ebr) : std::string("its first sector");
        if (passed.count(ebr) != 0) return ebrAtText(*holder) + " links back to " + ebrAtText(ebr);
        if (ebr >= diskSectors) return link + ", past the end of the disk";
        if (ebr > extended.last) return link + ", outside it";
        if (passed.size() >= platform::part::kMaxChainLength) return "its chain runs on past any real chain's length";
        const auto bytes = read(ebr);
        if (!bytes) return link + ", which cannot be read";
        const auto record = platform::part::decodeBootRecord(*bytes);
        if (!record || !record->bootMark || recogniseBootSector(*bytes))
            return holder ? link + ", which holds no EBR" : link + " holds no EBR";
        passed.insert(ebr);
        const auto next = linkOf(*record);
        if (!next) return {};
        holder = ebr;
        ebr = extended.first + *next;
    }
}

}  // namespace

std::vector<ClosedExtended> closedExtendedPartitions(const SectorReader& read, std::uint64_t diskSectors) {
    std::vector<ClosedExtended> closed;
    const auto sector0 = read(0);
    const auto mbr = sector0 ? platform::part::decodeBootRecord(*sector0) : std::nullopt;
    if (!mbr || !mbr->bootMark) return closed;
    for (std::size_t slot = 0; slot < mbr->entries.size(); ++slot) {
        const auto& entry = mbr->entries[slot];
        if (!isAnyExtendedType(entry.type) || entry.start == 0 || entry.sectors == 0) continue;
        const SectorRange range{entry.start, std::uint64_t{entry.start} + entry.sectors - 1};
        const std::string where = "The extended partition at sectors " + sectorsText(range);
        if (entry.type == platform::part::kLinuxExtendedType) {
            closed.push_back({range, slot, true,
                              where + " is of Linux's type 0x85, whose chain the system does not follow: no copy "
                                      "goes into it."});
            continue;
        }
        const std::string broken = chainBreak(read, range, diskSectors);
        if (broken.empty()) continue;
        // What the user can do comes first, in the user's words; the
        // detail after it.
        closed.push_back({range, slot, false,
                          "Run Partition Recovery on this disk first: its extended partition may hide lost drives, "
                          "which Partition Recovery restores, and no copy goes into the extended partition until "
                          "then. Detail: the chain of logical drives of the extended partition at sectors " +
                              sectorsText(range) + " is broken: " + broken + "."});
    }
    return closed;
}

const ClosedExtended* closedMeeting(const std::vector<ClosedExtended>& closed, SectorRange range) {
    for (const ClosedExtended& c : closed)
        if (rangesOverlap(c.range, range)) return &c;
    return nullptr;
}

}  // namespace diskengine
