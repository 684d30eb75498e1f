/*
 * Looks through ranges of sectors for the first one that holds something, where blank means all
 * zeros. lookBehindBreak cuts the ranges into aligned blocks and gives them to a Walk, which
 * passes over blank sectors and, if linking is allowed, over whole logical drives whose marked
 * EBRs it collects. Other content, a failed read, a stop request or a spent read budget ends the
 * look early. blockReaderOf and sectorReaderFrom supply the reading functions, and sectorsLeft
 * works out which parts of a range are not taken.
 */
#include "engine/disk/BreakLook.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/disk/LogicalDriveEbr.h"
#include "engine/disk/PartitionBootSector.h"
#include "platform/part/Mbr.h"

namespace diskengine {
namespace {

bool blank(platform::Bytes sector) {
    static const std::vector<std::uint8_t> zeros(64 * 1024, 0);
    for (std::size_t at = 0; at < sector.size(); at += zeros.size()) {
        const std::size_t n = std::min(zeros.size(), sector.size() - at);
        if (std::memcmp(sector.data() + at, zeros.data(), n) != 0) return false;
    }
    return true;
}

std::string whatIsIn(platform::Bytes sector) {
    // Tested first, so a sector that passes both tests is reported as an EBR.
    if (holdsChainEbr(sector)) return "a marked EBR";
    if (recogniseBootSector(sector)) return "a volume's boot sector";
    return "data";
}

// The last sector of the logical drive the marked EBR at `sector` describes,
// when it is one and the drive lies inside `inside`.
std::optional<std::uint64_t> linkableDriveEnd(platform::Bytes bytes, std::uint64_t sector, SectorRange inside) {
    if (!holdsChainEbr(bytes, true)) return std::nullopt;
    const auto drive = platform::part::decodeBootRecord(bytes)->entries[0];
    // The drive's start counts from the EBR's own sector: an EBR at 1000 with start 63 and 100
    // sectors describes 1063 to 1162.
    const std::uint64_t first = sector + drive.start, last = first + drive.sectors - 1;
    // The last test turns away a drive of zero sectors, whose end would fall before its start, and
    // an end that wrapped.
    if (first < inside.first || last > inside.last || last < first) return std::nullopt;
    return last;
}

// A look in progress: what it may still read, and where it goes on.
struct Walk {
    const BlockReader& read;
    std::uint32_t bytesPerSector;
    std::optional<SectorRange> linkable;
    std::uint64_t budget;  // sectors the reach leaves
    std::uint64_t skipTo = 0;
    std::vector<std::uint8_t> block;
    BreakLook look;

    // Reads [at, end] and looks at each sector not passed over; false once
    // the look has ended.
    bool readBlock(std::uint64_t at, std::uint64_t end) {
        const std::uint64_t n = end - at + 1;
        budget -= n;
        // The whole block fails together, so the sector reported is the block's first, though the
        // unreadable one may lie further in.
        if (!read(at, n, block) || block.size() < n * bytesPerSector) return held(at, "a sector that cannot be read");
        const platform::Bytes bytes(block);
        for (std::uint64_t k = 0; k < n; ++k) {
            const std::uint64_t sector = at + k;
            if (sector < skipTo) continue;
            const auto one = bytes.subspan(k * bytesPerSector, bytesPerSector);
            if (blank(one)) continue;
            if (linkable)
                if (const auto driveEnd = linkableDriveEnd(one, sector, *linkable)) {
                    look.ebrs.push_back(sector);
                    // At the highest sector number, adding one would wrap to 0 and cancel the
                    // skip.
                    skipTo = *driveEnd == std::numeric_limits<std::uint64_t>::max() ? *driveEnd : *driveEnd + 1;
                    continue;
                }
            return held(sector, whatIsIn(one));
        }
        return true;
    }

    bool held(std::uint64_t sector, std::string what) {
        look.ends = BreakLook::Ends::Held;
        look.sector = sector;
        look.what = std::move(what);
        return false;
    }
};

}  // namespace

BlockReader blockReaderOf(const platform::DeviceHandle& device, std::uint32_t bytesPerSector) {
    // The device is captured by reference, so it must outlive the returned reader.
    return [&device, bytesPerSector](std::uint64_t first, std::uint64_t sectors, std::vector<std::uint8_t>& bytes) {
        // The byte count has to fit the 32-bit `done`, and the byte offset 64 bits.
        if (bytesPerSector == 0 || sectors == 0 || sectors > UINT32_MAX / bytesPerSector ||
            first > UINT64_MAX / bytesPerSector)
            return false;
        bytes.resize(static_cast<std::size_t>(sectors * bytesPerSector));
        std::uint32_t done = 0;
        return platform::ReadAt(device, first * bytesPerSector, bytes, done) && done == bytes.size();
    };
}

SectorReader sectorReaderFrom(const BlockReader& read, std::uint32_t bytesPerSector) {
    // The block reader is captured by value, so the result does not depend on the caller's object
    // living on.
    return [read, bytesPerSector](std::uint64_t sector) -> std::optional<std::vector<std::uint8_t>> {
        std::vector<std::uint8_t> bytes;
        if (!read(sector, 1, bytes) || bytes.size() < bytesPerSector) return std::nullopt;
        return bytes;
    };
}

BreakLook lookBehindBreak(const BlockReader& read, std::uint32_t bytesPerSector, const std::vector<SectorRange>& pieces,
                          std::optional<SectorRange> linkable, const std::atomic<bool>* stop) {
    if (bytesPerSector == 0) return {BreakLook::Ends::Unread, pieces.empty() ? 0 : pieces.front().first, {}, {}};
    const std::uint64_t blockSectors = std::max<std::uint64_t>(kLookBlockBytes / bytesPerSector, 1);
    Walk walk{read, bytesPerSector, linkable, kBreakLookReachBytes / bytesPerSector, 0, {}, {}};
    for (const SectorRange piece : pieces) {
        // A drive passed over can end in a later piece; starting from skipTo carries the skip
        // across, and blocks wholly inside the drive are neither read nor charged to the budget.
        for (std::uint64_t at = std::max(piece.first, walk.skipTo); at <= piece.last; at = std::max(at, walk.skipTo)) {
            const bool stopped = stop != nullptr && stop->load();
            if (stopped || walk.budget == 0) {
                walk.look.ends = stopped ? BreakLook::Ends::Stopped : BreakLook::Ends::Unread;
                // The first sector not yet looked at.
                walk.look.sector = at;
                return walk.look;
            }
            // Blocks keep to the disk's MiB boundaries, as the tools' do.
            const std::uint64_t blockEnd = at - at % blockSectors + (blockSectors - 1);
            // With blocks of 2048 sectors, a look from 5000 reads up to 6143 and goes on at 6144.
            // The budget is above zero here, so taking one off cannot wrap.
            const std::uint64_t end = std::min({piece.last, blockEnd, at + (walk.budget - 1)});
            if (!walk.readBlock(at, end)) return walk.look;
            // Stepping past the highest sector number would wrap to 0 and start the piece over.
            if (end == std::numeric_limits<std::uint64_t>::max()) break;
            at = end + 1;
        }
    }
    return walk.look;
}

// Sorting by start lets one pass find the gaps, with `from` as the first sector not yet accounted
// for. For 0 to 99 with 10 to 19 and 15 to 29 held, it leaves 0 to 9 and 30 to 99.
std::vector<SectorRange> sectorsLeft(SectorRange whole, std::vector<SectorRange> held) {
    std::sort(held.begin(), held.end(), [](SectorRange a, SectorRange b) { return a.first < b.first; });
    std::vector<SectorRange> left;
    std::uint64_t from = whole.first;
    for (const SectorRange h : held) {
        if (h.last < from || h.first > whole.last) continue;
        if (h.first > from) left.push_back({from, h.first - 1});
        // Returning here also means that h.last + 1 below cannot overflow.
        if (h.last >= whole.last) return left;
        // The maximum keeps `from` from moving back when a held range lies inside an earlier one.
        from = std::max(from, h.last + 1);
    }
    if (from <= whole.last) left.push_back({from, whole.last});
    return left;
}

}  // namespace diskengine
