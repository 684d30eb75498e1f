#include "engine/disk/PartitionSearchScan.h"

#include <algorithm>
#include <cstring>

#include "engine/common/ProgressState.h"
#include "engine/disk/BootSectorCopy.h"
#include "engine/disk/DiskRecords.h"
#include "engine/disk/MyPartition.h"
#include "engine/disk/MyPartitionRecords.h"

namespace diskengine {

namespace {

bool isGapKind(std::int32_t kind) {
    return kind == kKindGptUnallocated || kind == kKindLost || kind == kKindUnallocated || kind == kKindRaw;
}

}  // namespace

SpanScanner::SpanScanner(const PartitionSearchParams& params, const platform::DeviceHandle& device,
                         std::span<std::uint8_t> buffer, SearchStyle style)
    : params_(params),
      device_(device),
      buffer_(buffer),
      style_(style),
      bytesPerSector_(static_cast<std::uint32_t>(params.nBytesPerSector)),
      sectorsPerBlock_(buffer.size() / bytesPerSector_) {}

bool SpanScanner::scan(const SearchSpan& span) {
    const std::uint64_t end = span.first + span.sectors;
    std::uint64_t cursor = span.first;
    if (style_ == SearchStyle::Jumping) cursor = std::max(cursor, resumeAt_);
    while (cursor < end) {
        if (g_bStopRequested) return false;
        const std::uint64_t sectors = std::min(sectorsPerBlock_, end - cursor);
        const std::uint64_t next = examineBlock(cursor, readBlock(cursor, sectors));
        countBlock(cursor);
        cursor = next;
    }
    return true;
}

std::span<const std::uint8_t> SpanScanner::readBlock(std::uint64_t first, std::uint64_t sectors) {
    const auto block = buffer_.first(static_cast<std::size_t>(sectors * bytesPerSector_));
    std::uint32_t done = 0;
    const bool read = platform::ReadAt(device_, first * bytesPerSector_, block, done);
    if (!read || done != block.size()) {
        // What could not be read is examined as zeros: it matches nothing.
        ++unreadBlocks_;
        const std::size_t kept = read ? done : 0;
        std::memset(block.data() + kept, 0, block.size() - kept);
    }
    return block;
}

void SpanScanner::countBlock(std::uint64_t first) {
    ++blocksRead_;
    if (blocksRead_ % kSearchProgressBlocks != 0) return;
    params_.pnPosition->store(first);
    params_.pnProgress->fetch_add(kSearchProgressBlocks * sectorsPerBlock_);
}

std::uint64_t SpanScanner::examineBlock(std::uint64_t first, std::span<const std::uint8_t> block) {
    const std::uint64_t sectors = block.size() / bytesPerSector_;
    for (std::uint64_t i = 0; i < sectors; ++i) {
        const auto sector = block.subspan(static_cast<std::size_t>(i * bytesPerSector_), bytesPerSector_);
        if (!mayBeBootSector(sector)) continue;
        const auto boot = recogniseBootSector(sector);
        if (!boot) continue;
        const std::uint64_t after = consider(first + i, *boot);
        if (after == 0 || style_ != SearchStyle::Jumping) continue;
        resumeAt_ = std::max(resumeAt_, after);
        if (after >= first + sectors) return after;
        i = after - first - 1;
    }
    return first + sectors;
}

bool SpanScanner::isCopyOfEarlierBootSector(std::uint64_t sector, const RecognisedBootSector& boot) const {
    const auto copy = bootCopies_.find(sector);
    return copy != bootCopies_.end() && copy->second.fileSystem == boot.fileSystem &&
           copy->second.volumeSectors == boot.volumeSectors;
}

bool SpanScanner::fitsRange(std::uint64_t sector, std::uint64_t partitionSectors) const {
    const std::uint64_t rangeEnd = params_.nRangeEnd;
    return sector <= rangeEnd && partitionSectors - 1 <= rangeEnd - sector;
}

std::uint64_t SpanScanner::consider(std::uint64_t sector, const RecognisedBootSector& boot) {
    if (isCopyOfEarlierBootSector(sector, boot)) return 0;
    // A copy of a boot sector still in place is no find of its own; a lone
    // copy stands for its volume at the volume's true first sector.
    const BootSectorPlace placement = placeBootSector(device_, bytesPerSector_, sector, boot);
    if (placement.kind == BootSectorPlace::CopyOfPresent || placement.kind == BootSectorPlace::UnsignedCopy) return 0;
    const bool byCopy = placement.kind == BootSectorPlace::LoneCopy;
    const std::uint64_t first = placement.first;
    // The volume's own sectors need not be the disk's: its extent is taken
    // in the disk's.
    const VolumeOnDisk extent = volumeOnDisk(boot, bytesPerSector_);
    if (!byCopy && extent.backupDistance != 0 && extent.backupDistance <= UINT64_MAX - first)
        bootCopies_[first + extent.backupDistance] = {boot.fileSystem, boot.volumeSectors};
    // The whole partition, its last sector included, must lie in the range:
    // a partition that ends exactly on the range's end is listed.
    if (!fitsRange(first, extent.partitionSectors)) return 0;
    const std::string_view name = fileSystemName(boot.fileSystem);
    std::string label;
    // The label of a volume found by its copy is read from the copy.
    g_MyPartition.ReadVolumeLabelAt(params_.nDisk, first, byCopy ? sector : first, name, params_.nBytesPerSector,
                                    label);
    if (label.empty()) label = "(*)";
    std::string_view state = byCopy ? kRowStateFoundByBackup : kRowStateLost;
    if (style_ == SearchStyle::Full && isDataPartitionKind(g_MyPartition.GetPartitionKindAt(params_.nDisk, first)))
        state = kRowStateExisting;
    const std::uint64_t last = first + extent.partitionSectors - 1;
    AddFoundPartitionRow(*params_.pResultList, label, name, first, last, extent.partitionSectors, state,
                         params_.nBytesPerSector);
    return last + 1;
}

std::vector<SearchSpan> quickSearchSpans(const PartitionRecord* head, std::uint64_t sectorsPerBlock,
                                         std::uint64_t lastSector) {
    struct Stretch {
        std::uint64_t first, last;
    };
    std::vector<Stretch> stretches;
    const PartitionRecord* first = head ? head->next : nullptr;
    // The stretch before the first record is free too: it is where the
    // partitions of older disks began, at sector 63.
    if (first != nullptr && first->startSector > 0) stretches.push_back({0, first->startSector - 1});
    for (const PartitionRecord* r = first; r != nullptr; r = r->next) {
        if (isGapKind(r->kind) && r->startSector <= r->endSector) stretches.push_back({r->startSector, r->endSector});
        // Only the free sectors between two records: the last sector of an
        // NTFS partition holds its boot sector's copy.
        const PartitionRecord* s = r->next;
        if (s != nullptr && r->endSector < UINT64_MAX - 1 && s->startSector > r->endSector + 1)
            stretches.push_back({r->endSector + 1, s->startSector - 1});
        // So is the end of the disk that no record names: the drives of a
        // broken EBR chain lie outside every gap.
        if (s == nullptr && r->endSector < lastSector) stretches.push_back({r->endSector + 1, lastSector});
    }
    std::sort(stretches.begin(), stretches.end(), [](const Stretch& a, const Stretch& b) { return a.first < b.first; });
    std::vector<SearchSpan> spans;
    for (const Stretch& s : stretches) {
        const std::uint64_t sectors = wholeBlockSectors(s.last - s.first + 1, sectorsPerBlock);
        if (sectors != 0) spans.push_back({s.first, sectors});
    }
    return spans;
}

}  // namespace diskengine
