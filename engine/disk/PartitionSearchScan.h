// The block loop of the lost-partition searches: reads a stretch of the disk
// block by block, recognises boot sectors and lists the partitions they open.
// Internal to the searches.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "engine/disk/PartitionBootSector.h"
#include "engine/disk/PartitionSearch.h"
#include "platform/Device.h"

namespace diskengine {

// Sectors [first, first + sectors) to examine.
struct SearchSpan {
    std::uint64_t first = 0;
    std::uint64_t sectors = 0;
};

enum class SearchStyle : std::uint8_t {
    // Every sector; a find's state says whether the layout holds it.
    Full,
    // After each listed find, go on after the found partition's last sector;
    // every find is "Deleted\Lost".
    Jumping,
};

class SpanScanner {
public:
    SpanScanner(const PartitionSearchParams& params, const platform::DeviceHandle& device,
                std::span<std::uint8_t> buffer, SearchStyle style);

    // False when a stop request ended the scan before the span's end.
    bool scan(const SearchSpan& span);

    std::uint64_t blocksRead() const { return blocksRead_; }
    std::uint64_t unreadBlocks() const { return unreadBlocks_; }
    std::uint64_t sectorsPerBlock() const { return sectorsPerBlock_; }

private:
    // Where the scan goes on after the block that starts at `first`.
    std::uint64_t examineBlock(std::uint64_t first, std::span<const std::uint8_t> block);
    // Lists the partition whose boot sector is at `sector`; the sector after
    // it when listed, else 0.
    std::uint64_t consider(std::uint64_t sector, const RecognisedBootSector& boot);
    bool isCopyOfEarlierBootSector(std::uint64_t sector, const RecognisedBootSector& boot) const;
    bool fitsRange(std::uint64_t sector, std::uint64_t partitionSectors) const;
    std::span<const std::uint8_t> readBlock(std::uint64_t first, std::uint64_t sectors);
    void countBlock(std::uint64_t first);

    struct BootCopy {
        FoundFileSystem fileSystem;
        std::uint64_t volumeSectors;
    };

    const PartitionSearchParams& params_;
    const platform::DeviceHandle& device_;
    std::span<std::uint8_t> buffer_;
    SearchStyle style_;
    std::uint32_t bytesPerSector_;
    std::uint64_t sectorsPerBlock_;
    // Jumping: no sector before this one is examined again.
    std::uint64_t resumeAt_ = 0;
    std::uint64_t blocksRead_ = 0;
    std::uint64_t unreadBlocks_ = 0;
    // Sectors that hold the copy of a boot sector seen earlier: the copy is
    // part of that partition, not a partition of its own.
    std::map<std::uint64_t, BootCopy> bootCopies_;
};

// The whole blocks of a stretch of `sectors` sectors, as sectors.
inline std::uint64_t wholeBlockSectors(std::uint64_t sectors, std::uint64_t sectorsPerBlock) {
    return sectors / sectorsPerBlock * sectorsPerBlock;
}

// The free stretches of a base layout that the quick search examines, up to
// the disk's `lastSector`, in ascending order, each cut to its whole blocks.
std::vector<SearchSpan> quickSearchSpans(const PartitionRecord* head, std::uint64_t sectorsPerBlock,
                                         std::uint64_t lastSector);

}  // namespace diskengine
