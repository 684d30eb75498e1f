/*
 * Answers size questions about FAT16 and FAT32 volumes from the boot sector, FSInfo and first FAT,
 * read from the device in whole sectors. The minimum-size queries take the geometry from the boot
 * view, ask the library's full probe for the exact resize limit, and fall back to a bisection over
 * trial layouts when it gives none. Raw reads address the disk in bytes while library ranges count
 * sectors, so offset and start must name the same place. These queries leave a pointer to the
 * caller's handle in the FatDevice, so the handle must outlive later use of that device.
 */
#include "fs/fat/FatEngine.h"

#include <algorithm>
#include <vector>

#include "format/fat/FatBootSector.h"
#include "format/fat/FatFsInfo.h"
#include "format/fat/FatTable.h"
#include "fs/FsErrorLog.h"
#include "fs/fat/FatLibResize.h"
#include "fs/fat/FatLibSizes.h"
#include "fs/fat/FatLibVolume.h"

namespace fat {

namespace {

// A multiple of both entry sizes, 2 and 4, so no FAT entry is split between two blocks.
constexpr std::int64_t kIoBlockBytes = 409600;
// Sectors added to the bisection's answer, which can therefore exceed the size it started from.
constexpr std::uint64_t kSizeMargin = 64;


// `bytes` bytes at byte `offset` of the disk, read through whole device
// sectors; nullopt when they cannot all be read.
std::optional<std::vector<std::uint8_t>> readBytes(const platform::DeviceHandle& handle, std::uint64_t offset,
                                                   std::size_t bytes, std::uint32_t sectorSize) {
    if (sectorSize == 0 || !handle.valid()) return std::nullopt;
    // The range is widened to device sectors and the wanted bytes are cut out afterwards: with
    // 512-byte sectors, 100 bytes at 1000 read 512 to 1536 and return bytes 488 to 587 of that
    // buffer.
    const std::uint64_t first = offset / sectorSize * sectorSize;
    const std::uint64_t end = (offset + bytes + sectorSize - 1) / sectorSize * sectorSize;
    std::vector<std::uint8_t> raw(end - first);
    std::uint32_t got = 0;
    // A short read counts as a failure, so callers never see a partly filled buffer.
    if (!platform::ReadAt(handle, first, raw, got) || got != raw.size()) return std::nullopt;
    return std::vector<std::uint8_t>(raw.begin() + static_cast<std::ptrdiff_t>(offset - first),
                                     raw.begin() + static_cast<std::ptrdiff_t>(offset - first + bytes));
}

std::uint32_t deviceSectorOf(const platform::DeviceHandle& handle) {
    platform::DiskGeometry geometry{};
    if (platform::DiskGetDriveGeometry(handle, geometry) && geometry.BytesPerSector != 0)
        return geometry.BytesPerSector;
    return 512;
}

}  // namespace

std::optional<FatBootView> fat_read_boot_view(const platform::DeviceHandle& handle, std::uint64_t offset) {
    const std::uint32_t ss = deviceSectorOf(handle);
    const auto sector = readBytes(handle, offset, kBootSectorBytes, ss);
    if (!sector) return std::nullopt;
    auto boot = decodeBootSector(*sector);
    if (!boot) return std::nullopt;
    FatBootView view{*boot, std::nullopt};
    // With a sector size of 0 the FSInfo offset would collapse onto the boot sector itself.
    if (boot->bytesPerSector != 0 && boot->hasFat32Extension()) {
        const auto info = readBytes(handle, offset + std::uint64_t{boot->fsInfoSector} * boot->bytesPerSector, 512, ss);
        if (info) view.fsinfo = decodeFsInfo(*info);
    }
    return view;
}

namespace {

// The type text and the boot sector's form must agree: "FAT32" without the FAT32 extension matches
// neither kind, and nor does "FAT12".
bool textAt(const BootSector& boot, FatType kind) {
    const auto& type = boot.extended.fileSystemType;
    const std::string_view text(reinterpret_cast<const char*>(type.data()), 5);
    return kind == FatType::Fat32 ? boot.hasFat32Extension() && text == "FAT32"
                                  : !boot.hasFat32Extension() && text == "FAT16";
}

}  // namespace

FatFreeEntries fat_count_free_entries(const platform::DeviceHandle& handle, std::uint64_t offset, const FatLayout& l) {
    const std::uint32_t ss = deviceSectorOf(handle);
    const std::uint64_t entryBytes = l.type == FatType::Fat32 ? 4 : 2;
    const std::uint64_t fatBytes = l.sectorsPerFat * l.bytesPerSector;
    const std::uint64_t fatOffset = offset + l.fatStartSector * l.bytesPerSector;
    // Entries 0 and 1 stand for no cluster, hence the 2 added. The FAT's own length caps the
    // count: a 512-byte FAT16 table holds 256 entries, even if the layout claims 1000 clusters.
    const std::uint64_t lastEntry = std::min<std::uint64_t>(l.clusterCount + 2, fatBytes / entryBytes);
    FatFreeEntries counted;
    for (std::uint64_t at = 0; at < lastEntry * entryBytes; at += kIoBlockBytes) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(kIoBlockBytes, lastEntry * entryBytes - at));
        const auto block = readBytes(handle, fatOffset + at, want, ss);
        if (!block) {
            counted.whole = false;
            break;
        }
        const std::uint64_t firstEntry = at / entryBytes;
        // Starts at entry 2 in the first block and at the block's own first entry afterwards. An
        // entry that cannot be decoded becomes 1 and so counts as in use.
        for (std::uint64_t e = std::max<std::uint64_t>(firstEntry, 2); e < firstEntry + want / entryBytes; ++e)
            if (readFatEntry(l.type, FatWindow{*block, at}, e).value_or(1) == 0) ++counted.free;
    }
    return counted;
}

CFatEngine::CFatEngine() { fat_reports_reset(); }

// Wherever the free clusters cannot be established, the whole sector count is returned, so the
// volume reads as full rather than as having room it may lack.
std::uint64_t CFatEngine::CountFreeClusters(const platform::DeviceHandle& handle, int /*disk*/, std::uint64_t offset,
                                            int /*bytes_per_sector*/, std::uint64_t* total) const {
    const auto view = fat_read_boot_view(handle, offset);
    if (!view) return 0;
    const BootSector& boot = view->boot;
    // The 16-bit count serves small volumes, whose 32-bit field is 0.
    const std::uint64_t T = boot.totalSectors();
    if (total != nullptr) *total = T;
    const bool fat32 = textAt(boot, FatType::Fat32);
    if (!fat32 && !textAt(boot, FatType::Fat16)) return T;
    const LayoutResult result = computeLayout(boot);
    if (!result.layout) return T;
    const FatLayout& l = *result.layout;
    const std::uint64_t S = boot.sectorsPerCluster;
    std::uint64_t free = 0;
    // A stored count of 0 is not taken at its word but checked against the FAT itself; FAT16 has
    // no stored count and goes that way too.
    const bool known =
        fat32 && view->fsinfo && view->fsinfo->freeCount != kFsInfoUnknown && view->fsinfo->freeCount != 0;
    if (known) free = view->fsinfo->freeCount;
    else free = fat_count_free_entries(handle, offset, l).free;
    // A count that claims more free room than the data area has says nothing.
    if (free > l.clusterCount) return T;
    // Free clusters become sectors before the subtraction: 100000 sectors with 2500 free clusters
    // of 8 give 80000 used. The comparison keeps the unsigned difference from wrapping.
    return T >= free * S ? T - free * S : T;
}

// The range takes its handle from the device, so device.handle must be set before this call.
bool CFatEngine::InitRange(FatRange& range, FatDevice& device, std::int64_t start, std::int64_t length) {
    range.device = &device;
    range.handle = device.handle;
    return fat_range_set(&range, start, length) == 1;
}

// The trial layout's data sectors, less what two FATs of F sectors would give up by shrinking to
// the new length: 10000 clusters of 8 with FATs going from 100 to 80 sectors give 80000 - 40 =
// 79960.
std::int64_t CFatEngine::NewDataCapacity(const FatFit& fit, std::int64_t F) {
    return fit.cluster_size * fit.layout.clusters - 2 * (F - fit.layout.fat_sectors);
}

bool CFatEngine::SizeFits(FatDevice& device, std::uint64_t start, std::int64_t size, std::int64_t S, std::int64_t E,
                          std::int64_t F, std::int64_t needed, int sector_size) {
    FatRange range;
    if (!InitRange(range, device, static_cast<std::int64_t>(start), size)) return false;
    // The cluster size stays at S for both kinds. A FAT16 layout that exists but is too small does
    // not end the test; FAT32 is still tried.
    if (const auto fit = fat_fit_cluster_size(range, S, FatType::Fat16, E, S, sector_size))
        if (NewDataCapacity(*fit, F) >= needed) return true;
    const auto fit = fat_fit_cluster_size(range, S, FatType::Fat32, 0, S, sector_size);
    return fit && NewDataCapacity(*fit, F) >= needed;
}

std::uint64_t CFatEngine::SearchMinimumSize(FatDevice& device, std::uint64_t start, std::uint64_t count, std::int64_t S,
                                            std::int64_t E, std::int64_t F, std::int64_t needed, int sector_size) {
    // low is a size that failed, or 0; high is one that fitted, or the untested count. This relies
    // on larger sizes fitting once a smaller one does. With count 1000 and a smallest fit of 300,
    // the search tries 500, 250, 375 and so on, and returns 364. If nothing fits, the answer is
    // count + 64.
    std::uint64_t low = 0, high = count;
    while (low + 1 < high) {
        const std::uint64_t mid = (low + high) / 2;
        if (SizeFits(device, start, static_cast<std::int64_t>(mid), S, E, F, needed, sector_size)) high = mid;
        else low = mid;
    }
    return high + kSizeMargin;
}

namespace {

// The smallest size a resize of the file system on sectors [start, start +
// count) accepts and completes, as the resize itself finds it (`exact`). A
// file system that does not open with every cluster accounted (a directory
// tree that cannot be walked, which no resize takes either) keeps the
// estimate: a third more room than the `used` clusters of `S` sectors.
struct Smallest {
    std::uint64_t size = 0;
    // Callers return an exact size without raising it to the measured use; an estimate gets that
    // floor.
    bool exact = false;
};
Smallest smallestSize(FatDevice& device, const platform::DeviceHandle& handle, std::uint64_t start, std::uint64_t count,
                      std::int64_t S, std::int64_t E, std::int64_t F, std::int64_t used) {
    // Set before any range is built, because both the probe below and the fallback search copy the
    // handle from the device.
    device.handle = &handle;
    FatRange range;
    if (CFatEngine::InitRange(range, device, static_cast<std::int64_t>(start), static_cast<std::int64_t>(count))) {
        FatVolumePtr volume = fat_probe_volume_full(range);
        const auto constraint = volume ? fat_resize_constraint(*volume) : std::nullopt;
        if (constraint) return {static_cast<std::uint64_t>(constraint->min_size), true};
    }
    // 3000 used clusters of 8 sectors ask for room for 4000, so 32000 sectors.
    return {CFatEngine::SearchMinimumSize(device, start, count, S, E, F, (used + used / 3) * S, device.sector_size),
            false};
}

}  // namespace

std::uint64_t CFatEngine::GetFat32MinimumSize(FatDevice& device, const platform::DeviceHandle& handle,
                                              std::uint64_t offset, std::uint64_t used_bytes, std::uint64_t start,
                                              std::uint64_t count) const {
    const auto view = fat_read_boot_view(handle, offset);
    // The stored free count feeds the calculation below, so an FSInfo sector without its
    // signatures ends the query with no answer.
    if (!view || !view->boot.hasEndSignature() || !view->fsinfo ||
        view->fsinfo->leadSignature != kFsInfoLeadSignature || view->fsinfo->structSignature != kFsInfoStructSignature)
        return 0;
    const BootSector& b = view->boot;
    const std::int64_t B = b.bytesPerSector, R = b.reservedSectors, E = b.rootEntries, S = b.sectorsPerCluster;
    const std::int64_t T = b.totalSectors(), F = b.sectorsPerFat32;
    if (B == 0 || B % 512 != 0 || S == 0) return 0;
    // Counts two FATs: 1000000 sectors less 32 reserved and 2 * 1000 for the FATs, in clusters of
    // 8, give 124746.
    const std::int64_t clusters = (T - R - 2 * F) / S;
    if (clusters * S * B <= 0) return 0;
    std::int64_t used = 0;
    if (view->fsinfo->freeCount == kFsInfoUnknown) {
        // Without a stored count the clusters in use come from the used bytes
        // the caller measured, so the minimum never drops below the data.
        const std::int64_t usedSectors = static_cast<std::int64_t>(used_bytes / static_cast<std::uint64_t>(B));
        // The reserved sectors and FATs are taken off first, and a partly used cluster counts
        // whole: 10000 used sectors in that volume leave 7968, or 996 clusters.
        used = std::clamp<std::int64_t>(ceilDiv(std::max<std::int64_t>(usedSectors - R - 2 * F, 0), S), 0, clusters);
    } else {
        used = clusters - static_cast<std::int64_t>(view->fsinfo->freeCount);
    }
    // Negative when the stored count claims more free clusters than the volume has.
    if (used < 0) return 0;
    // The resize's own answer needs no floor of the sectors in use, which
    // count lost clusters (a stopped resize's marks) that it frees.
    const Smallest smallest = smallestSize(device, handle, start, count, S, E, F, used);
    if (smallest.exact) return smallest.size;
    const std::uint64_t result = std::max<std::uint64_t>(smallest.size, used_bytes / static_cast<std::uint64_t>(B));
    // An estimate no larger than the clusters in use is given up as no answer.
    return result > static_cast<std::uint64_t>(used * S) ? result : 0;
}

// Unusable geometry answers count, meaning no shrinking, where the FAT32 query answers 0; here 0
// is left for an unreadable boot sector.
std::uint64_t CFatEngine::GetFat16MinimumSize(FatDevice& device, const platform::DeviceHandle& handle,
                                              std::uint64_t offset, std::uint64_t used_bytes,
                                              std::uint64_t used_sectors, std::uint64_t start,
                                              std::uint64_t count) const {
    const auto view = fat_read_boot_view(handle, offset);
    if (!view) return 0;
    const BootSector& b = view->boot;
    const std::int64_t B = b.bytesPerSector, R = b.reservedSectors, E = b.rootEntries, S = b.sectorsPerCluster;
    const std::int64_t T = b.totalSectors(), F = b.sectorsPerFat16;
    if (B == 0 || B % 512 != 0 || S == 0) return count;
    // Rounds down to whole clusters: 100 used sectors with 8 per cluster give 12.
    const std::int64_t used = static_cast<std::int64_t>(used_sectors) / S;
    const std::int64_t clusters = (T - R - 2 * F) / S;
    if (clusters * S * B <= 0) return count;
    const Smallest smallest = smallestSize(device, handle, start, count, S, E, F, used);
    if (smallest.exact) return std::min(smallest.size, count);
    const std::uint64_t result = std::max<std::uint64_t>(smallest.size, used_bytes / static_cast<std::uint64_t>(B));
    const auto usedSectors = static_cast<std::uint64_t>(used * S);
    // Falls back to the used clusters' sectors, where the FAT32 query would give no answer.
    if (result <= usedSectors) return usedSectors;
    return std::min(result, count);
}

FatError CFatEngine::OpenForMinimumSize(FatDevice& device, const platform::DeviceHandle& handle, std::uint64_t start,
                                        std::uint64_t length, std::uint64_t end, int /*sector_size*/) const {
    device.handle = &handle;
    // Filled in directly with the caller's end, not through fat_range_set as InitRange does.
    FatRange range{&device, &handle, start, length, end};
    FatError why = FatError::None;
    FatVolumePtr volume = fat_probe_volume(range, &why);
    fat_close_volume(volume);
    return why;
}

}  // namespace fat
