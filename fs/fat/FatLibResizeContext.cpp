// The resize context: the kind and layout of the new file system, where its
// data area lies against the old one, and the new FAT's skeleton.
#include <algorithm>
#include <optional>

#include "fs/FsErrorLog.h"
#include "fs/fat/FatLibAccount.h"
#include "fs/fat/FatLibFormat.h"
#include "fs/fat/FatLibResize.h"
#include "fs/fat/FatLibSizes.h"
#include "platform/System.h"

namespace fat {

namespace {

// Root area size for a FAT16 result when the old volume has no fixed root area: 16384 bytes are 32
// sectors of 512, room for 512 entries of 32 bytes.
constexpr std::int64_t kDefaultRootBytes = 16384;
// The boot sector stores the reserved sector count in 16 bits, and the padding in front of the
// FATs counts as reserved.
constexpr std::int64_t kMaxReservedSectors = 65535;
// Caps the memory readReservedCopy takes; a longer reserved area is not copied, and the resize
// goes on without it.
constexpr std::int64_t kMaxReservedCopySectors = 1024;
constexpr std::int64_t kMaxFat32Clusters = 268435440;

struct KindChoice {
    FatType kind;
    FatFit fit;
};

const char* kindName(FatType kind) { return kind == FatType::Fat32 ? "FAT32" : "FAT16"; }

// The layout functions divide by the sector size, so this has to pass before any of that
// arithmetic.
bool sectorSizeUsable(int sector_size) {
    if (sector_size > 0 && sector_size % 512 == 0) return true;
    platform::MessageBoxA(nullptr, "Meeting the invalid bytes_per_sector.", "Error.", platform::kMbIconHand);
    return false;
}

// The kind the caller asked for (the volume's own for Keep) when a layout of
// it fits the new range, aligned by `align` sectors. Where only the other
// kind would fit, nothing is converted unless the caller asked for that kind.
std::optional<KindChoice> chooseKind(const FatVolume& old, const FatRange& range, std::int64_t root_sectors,
                                     int sector_size, FatResizeKind asked, std::int64_t align, bool quiet) {
    const FatVolumeInfo& info = old.info;
    const std::int64_t c = info.cluster_sectors;
    // Keep resolves to the volume's present kind here, so the rest of the function deals with a
    // definite kind.
    const FatType wanted = asked == FatResizeKind::Keep    ? info.kind
                           : asked == FatResizeKind::Fat32 ? FatType::Fat32
                                                           : FatType::Fat16;
    // FAT32 keeps its root directory in clusters, so no root sectors are set aside for it.
    const auto fit =
        fat_fit_cluster_size(range, align, wanted, wanted == FatType::Fat32 ? 0 : root_sectors, c, sector_size);
    if (fit) return KindChoice{wanted, *fit};
    // The second fit below only decides which message is logged, so a quiet caller can leave
    // before it.
    if (quiet) return std::nullopt;
    const FatType other = wanted == FatType::Fat32 ? FatType::Fat16 : FatType::Fat32;
    const auto otherFit =
        fat_fit_cluster_size(range, align, other, other == FatType::Fat32 ? 0 : root_sectors, c, sector_size);
    if (!otherFit) {
        fat_report(kFatSeverityNoImplementation, kFatAnswerCancel, "");
        fslog::LogMessage("There are no possible configurations for this FAT type.");
    } else if (asked == FatResizeKind::Keep) {
        fslog::LogMessage("The file system can only be resized to this size by converting to %s.", kindName(other));
    } else {
        fslog::LogMessage("A %s file system cannot be laid out in the new size.", kindName(wanted));
    }
    return std::nullopt;
}

// Lost clusters count as free: the new FAT holds only what files and
// directories own, and a resize that stopped part way leaves its marks so.
bool enoughFreeSpace(const FatVolumeInfo& old, const FatFit& fit, bool quiet) {
    const std::int64_t c = old.cluster_sectors;
    // Counted in sectors, because the two cluster sizes may differ. Directories are copied while
    // their old clusters stay in place, so they need room twice, and a smaller data area takes its
    // loss from the free space. With 8-sector clusters, 1000 old and 900 new ones and 10 directory
    // clusters, that is 80 + 8000 - 7200 = 880 sectors, or 110 free clusters. A growing volume can
    // make this negative, which passes.
    const std::int64_t needed = static_cast<std::int64_t>(old.dir_clusters) * c + old.cluster_count * c -
                                fit.layout.clusters * fit.cluster_size;
    if ((old.table->free_count + old.lost_clusters) * c >= needed) return true;
    if (!quiet) fat_log_error(FatError::NoSpace);
    return false;
}

// Sectors between the reserved sectors and the FATs that put the new data
// area a whole number of clusters away from the old one, at least `floor`,
// grown by whole clusters while the range holds them, so no part cluster is
// left at its end.
std::optional<std::int64_t> padding(const FatVolume& old, const FatRange& range, FatType kind, const FatFit& fit,
                                    std::int64_t root_sectors, std::int64_t floor, bool quiet) {
    const std::int64_t c = fit.cluster_size;
    const std::int64_t reserved = fat_kind_limits(kind).reserved;
    const std::int64_t system = reserved + 2 * fit.layout.fat_sectors + root_sectors;
    // Both positions are absolute sectors on the disk, since the new range may start elsewhere
    // than the old one.
    const std::int64_t oldData = static_cast<std::int64_t>(old.range.start) + old.info.data_start;
    const std::int64_t base = static_cast<std::int64_t>(range.start) + system;
    // In C++ the remainder takes the sign of the dividend, hence the second step. With c = 8 and a
    // difference of -3, the first remainder is -3 and the pad becomes 5, which puts the new data
    // area exactly 8 sectors after the old one.
    std::int64_t pad = ((oldData - base) % c + c) % c;
    while (pad < floor) pad += c;
    const std::int64_t length = static_cast<std::int64_t>(range.length);
    // Adding whole clusters keeps the alignment found above. With length 1000, system 100, data
    // 880, c = 8 and pad 3, the pad grows to 11 and then 19; another step would need 1007 sectors,
    // so one sector remains at the end.
    const std::int64_t data = fit.layout.clusters * c;
    while (system + pad + c + data <= length) pad += c;
    if (system + pad + data > length || reserved + pad > kMaxReservedSectors) {
        if (!quiet) fslog::LogMessage("There are no possible configurations for this FAT type.");
        return std::nullopt;
    }
    return pad;
}

void setFragments(FatVolumeInfo& info, std::int64_t fragment_sectors, int sector_size) {
    // Both volumes must get the same fragment size: only then do old and new fragment numbers
    // differ by one constant offset. With old clusters of 16 sectors and new ones of 8, a fragment
    // is 8 sectors, two to an old cluster and one to a new.
    info.fragment_sectors = fragment_sectors;
    info.fragment_bytes = static_cast<int>(fragment_sectors) * sector_size;
    info.fragments_per_cluster = info.cluster_sectors / fragment_sectors;
    info.fragment_count = info.cluster_count * info.fragments_per_cluster;
    info.buffer_fragments = kWorkBufferSectors / fragment_sectors;
}

bool placeDataAreas(FatResizeContext& context) {
    const FatVolume& old = *context.old_volume;
    FatVolume& fresh = *context.new_volume;
    const std::int64_t fs = std::min(old.info.cluster_sectors, fresh.info.cluster_sectors);
    // The layout never grows the cluster, so a fragment is one new cluster.
    if (fs != fresh.info.cluster_sectors || old.info.cluster_sectors % fs != 0) return false;
    context.fragment_sectors = fs;
    // This changes the caller's old volume, whose fragment fields the copy and the owner lookups
    // rely on from here on.
    setFragments(context.old_volume->info, fs, context.sector_size);
    setFragments(fresh.info, fs, context.sector_size);
    const std::int64_t oldData = static_cast<std::int64_t>(old.range.start) + old.info.data_start;
    const std::int64_t newData = static_cast<std::int64_t>(fresh.range.start) + fresh.info.data_start;
    const std::int64_t delta = oldData - newData;
    // A remainder would leave old fragments straddling two new clusters, and no data could then
    // stay where it is.
    if (delta % fresh.info.cluster_sectors != 0) {
        fslog::LogMessage("Cluster start delta is not a multiple of the cluster size.");
        return false;
    }
    context.towards_start = delta >= 0;
    // The offset is kept without sign, with the direction in towards_start. Old data at sector
    // 3000, new data at 2200 and 8-sector fragments give an offset of 100, so old fragment 0 is
    // new fragment 100.
    context.offset = (delta >= 0 ? delta : -delta) / fs;
    // fat_resize_copy_data walks the old volume in windows of this many fragments.
    context.buffer_fragments = old.info.buffer_fragments;
    return true;
}

// Ends every new cluster that holds data which stays where it is, and every
// one over the old reserved, FAT and root sectors, so no copy lands on them.
void buildSkeleton(FatResizeContext& context) {
    const FatVolume& old = *context.old_volume;
    FatVolume& fresh = *context.new_volume;
    FatEntryTable& table = *fresh.info.table;
    for (std::int64_t f = 0; f < old.info.fragment_count; ++f) {
        // Directory fragments are ended here too, although the copy moves them: their old places
        // must not be handed out while the old file system still needs them.
        const std::uint32_t owner = fat_fragment_owner(old, f);
        if (owner == kOwnerNone) continue;
        const std::int64_t mapped = fat_resize_map_fragment(context, f);
        // The fragment lies outside the new data area, so it holds no new cluster; the copy
        // allocates one if a file or directory owns it.
        if (mapped < 0) continue;
        // Cluster numbers start at 2, so new fragment 0 belongs to cluster 2.
        const std::int64_t cluster = mapped / fresh.info.fragments_per_cluster + 2;
        if (owner == kOwnerBad) fat_table_mark_bad(table, cluster);
        else fat_table_mark_end(table, cluster);
    }
    const std::int64_t c = fresh.info.cluster_sectors;
    const std::int64_t newData = static_cast<std::int64_t>(fresh.range.start) + fresh.info.data_start;
    // From here on, the overlap of the old system sectors with the new data area, as absolute
    // sectors with `to` exclusive. It is empty unless the new data area reaches in front of the
    // old one.
    const std::int64_t from = std::max<std::int64_t>(static_cast<std::int64_t>(old.range.start), newData);
    const std::int64_t to = std::min<std::int64_t>(static_cast<std::int64_t>(old.range.start) + old.info.data_start,
                                                   newData + fresh.info.cluster_count * c);
    if (to <= from) return;
    // Using the last sector, `to - 1`, includes a cluster covered only in part but not one that
    // merely begins at `to`. With newData 1000, c = 8 and the overlap 1016 to 1033, clusters 4 to
    // 6 are ended; with 1032 it is 4 and 5. The availability test keeps marks set above, such as
    // bad clusters.
    for (std::int64_t cluster = (from - newData) / c + 2; cluster <= (to - 1 - newData) / c + 2; ++cluster)
        if (fat_table_is_available(table, cluster)) fat_table_mark_end(table, cluster);
}

// The old root directory's entries up to its end entry.
bool readOldRoot(FatResizeContext& context) {
    FatVolume& old = *context.old_volume;
    const bool fat32 = old.info.kind == FatType::Fat32;
    // Cluster 0 stands for the fixed FAT16 root area, which has no first cluster.
    FatDirCursorPtr root =
        fat_dir_open(old, fat32 ? static_cast<std::uint64_t>(old.info.root_cluster) : 0, "\\", context.sector_size);
    if (!root) return false;
    // An entry whose first byte is 0 ends a FAT directory; it is not stored itself.
    for (auto raw = fat_dir_next(*root); !raw.empty() && raw[0] != 0; raw = fat_dir_next(*root))
        context.old_root_entries.insert(context.old_root_entries.end(), raw.begin(), raw.end());
    // An empty entry also comes back after a read error, so without this test a root directory
    // read in part would pass as complete.
    return !root->failed;
}

// A FAT16 root area holds what it holds; entries that do not fit are lost
// only when the caller says so, which the default answer never does.
bool rootFits(FatResizeContext& context) {
    const FatVolumeInfo& info = context.new_volume->info;
    if (info.kind == FatType::Fat32) return true;
    // In bytes, like the collected entries: 32 sectors of 512 hold 16384 bytes.
    const std::size_t room = static_cast<std::size_t>(info.root_dir_sectors * context.sector_size);
    if (context.old_root_entries.size() <= room) return true;
    const char* text =
        "There's not enough room in the root directory, for all of the files.  Either cancel, or ignore to lose the "
        "files.";
    if (fat_report(kFatSeverityError, kFatAnswerIgnore | kFatAnswerCancel, text) == kFatAnswerIgnore) {
        // Cuts on an entry boundary, since a sector holds a whole number of 32-byte entries.
        context.old_root_entries.resize(room);
        return true;
    }
    fslog::LogMessage("%s", text);
    return false;
}

bool readReservedCopy(FatResizeContext& context) {
    const FatVolume& old = *context.old_volume;
    const FatVolume& fresh = *context.new_volume;
    if (old.info.kind != FatType::Fat32 || fresh.info.kind != FatType::Fat32) return true;
    // Stops in front of whichever FAT comes first, so the copy never holds FAT sectors of either
    // layout.
    const std::int64_t upTo = std::min(old.info.fat_start, fresh.info.fat_start);
    // Having nothing to keep, or too much, is no failure: reserved_copy just stays empty.
    if (upTo <= 1 || upTo > kMaxReservedCopySectors) return true;
    // Sector 0, the boot sector, is left out, so byte 0 of the copy is sector 1. With upTo = 32
    // and 512-byte sectors, 31 sectors or 15872 bytes are read.
    context.reserved_copy.assign(static_cast<std::size_t>((upTo - 1) * context.sector_size), 0);
    return fat_range_read(old.range, context.reserved_copy, 1, upTo - 1) == 1;
}

}  // namespace

// Relies on the offset, direction and fragment counts that placeDataAreas sets, so it means
// nothing before that has run.
std::int64_t fat_resize_map_fragment(const FatResizeContext& context, std::int64_t fragment) {
    const FatVolume& fresh = *context.new_volume;
    // On another device nothing can stay in place, so every fragment counts as unmapped and file
    // data is copied.
    if (context.old_volume->range.device != fresh.range.device) return -1;
    const std::int64_t mapped = context.towards_start ? fragment + context.offset : fragment - context.offset;
    return mapped >= 0 && mapped < fresh.info.fragment_count ? mapped : -1;
}

std::optional<FatNewLayout> fat_resize_layout(const FatVolume& old_volume, const FatRange& new_range, int sector_size,
                                              FatResizeKind kind, std::int64_t pad_floor, bool quiet) {
    if (!sectorSizeUsable(sector_size)) return std::nullopt;
    const FatVolumeInfo& old = old_volume.info;
    // The copy needs every cluster's owner, which only the full open records.
    if (!old.table || old.cluster_info.empty()) {
        if (!quiet) fslog::LogMessage("The file system was not opened with its clusters accounted.");
        return std::nullopt;
    }
    // Bytes per cluster over sectors per cluster gives the file system's own sector size, for
    // example 4096 / 8 = 512. The layout arithmetic mixes its sector counts with the disk's, so
    // the two must be equal.
    if (old.logical_factor != 1 || old.cluster_size / old.cluster_sectors != sector_size) {
        if (!quiet) fslog::LogMessage("The file system's sectors are not the disk's sectors.");
        return std::nullopt;
    }
    // The old root area's size is kept where there is one, so a FAT16 volume that stays FAT16 has
    // room for all its root entries.
    const std::int64_t rootSectors = old.root_dir_sectors != 0 ? old.root_dir_sectors : kDefaultRootBytes / sector_size;
    // The alignment passed is the most that padding() needs at the start: it begins below one
    // cluster and stops within one cluster above the floor, and new clusters are not larger than
    // old ones.
    const auto choice =
        chooseKind(old_volume, new_range, rootSectors, sector_size, kind, old.cluster_sectors + pad_floor, quiet);
    if (!choice || !enoughFreeSpace(old, choice->fit, quiet)) return std::nullopt;
    if (choice->fit.layout.clusters > kMaxFat32Clusters) return std::nullopt;
    const std::int64_t newRoot = choice->kind == FatType::Fat32 ? 0 : rootSectors;
    const auto pad = padding(old_volume, new_range, choice->kind, choice->fit, newRoot, pad_floor, quiet);
    if (!pad) return std::nullopt;
    // The padding goes into the reserved sectors, so the FATs start right behind it.
    return FatNewLayout{choice->kind, choice->fit, fat_kind_limits(choice->kind).reserved + *pad, newRoot};
}

std::optional<FatNewLayout> fat_resize_layout_keeping_data(const FatVolume& old_volume, const FatRange& new_range,
                                                           int sector_size) {
    const FatVolumeInfo& old = old_volume.info;
    const FatKindLimits limits = fat_kind_limits(old.kind);
    const std::int64_t entryBytes = old.kind == FatType::Fat32 ? 4 : 2;
    const std::int64_t c = old.cluster_sectors;
    std::int64_t clusters = (static_cast<std::int64_t>(new_range.length) - old.data_start) / c;
    // Space beyond the kind's highest cluster count stays unused instead of changing the kind.
    clusters = std::min(clusters, limits.most);
    if (clusters < limits.fewest) return std::nullopt;
    // Two entries more than there are clusters, because FAT entries 0 and 1 belong to none. 100000
    // FAT32 clusters need 400008 bytes, which is 782 sectors of 512.
    const std::int64_t fatSectors = ceilDiv((clusters + 2) * entryBytes, sector_size);
    // Worked out backwards from the fixed data start, so a shorter FAT moves its start up and a
    // longer one takes reserved sectors. Data at 2048 with two FATs of 782 sectors and no root
    // area puts the first FAT at 484.
    const std::int64_t fatStart = old.data_start - old.root_dir_sectors - 2 * fatSectors;
    if (fatStart < limits.reserved || fatStart > kMaxReservedSectors) return std::nullopt;
    const FatFit fit{c, FatSizeLayout{clusters, fatSectors}};
    return FatNewLayout{old.kind, fit, fatStart, old.root_dir_sectors};
}

FatResizeContextPtr fat_resize_context_new(FatVolume& old_volume, const FatRange& new_range, int sector_size,
                                           const FatNewLayout& layout) {
    if (!sectorSizeUsable(sector_size)) return nullptr;
    const FatVolumeInfo& old = old_volume.info;
    auto context = std::make_unique<FatResizeContext>();
    context->old_volume = &old_volume;
    context->sector_size = sector_size;
    context->new_volume =
        fat_volume_for_layout(new_range, layout.kind, layout.fit, layout.fat_start, layout.root_sectors, old.serial);
    if (!context->new_volume) return nullptr;
    FatVolumeInfo& info = context->new_volume->info;
    // Carried over from the old volume, as the layout alone does not supply these values.
    info.boot_sector = old.boot_sector;
    info.fsinfo_sector = old.fsinfo_sector;
    info.dir_clusters = old.dir_clusters;
    info.sectors_per_track = old.sectors_per_track;
    info.heads = old.heads;
    // Must come before buildSkeleton, which maps old fragments through the offset found here.
    if (!placeDataAreas(*context)) return nullptr;
    // From FAT32 to FAT32 the root directory is an ordinary cluster chain, so its entries are not
    // needed in memory; the other cases have a fixed root area on at least one side.
    if (old.kind != info.kind || old.kind == FatType::Fat16) {
        if (!readOldRoot(*context) || !rootFits(*context)) return nullptr;
    }
    if (!readReservedCopy(*context)) return nullptr;
    // Has to be complete before fat_resize_copy_data allocates its first cluster, or a copy could
    // land on data that stays in place.
    buildSkeleton(*context);
    if (!fat_alloc_work_buffers(*context->new_volume, sector_size)) return nullptr;
    return context;
}

}  // namespace fat
