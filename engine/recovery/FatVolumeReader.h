// Reading a FAT volume on a device for the recovery engine's listings: its
// FAT through a sector-aligned window, cluster chains, and the entries of
// its directories, one cluster at a time.
//
// Every position is the volume's own (its sector size, its layout) counted
// from `start`, the volume's first byte on the device. Cluster numbers that
// are no data cluster of the volume are never read.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/common/ByteSource.h"
#include "format/fat/FatBootSector.h"
#include "format/fat/FatChain.h"
#include "format/fat/FatDirectory.h"
#include "format/fat/FatWindowSource.h"

// FAT never lets a directory grow past 65,536 entries; a chain that claims
// more is read that far only.
inline constexpr std::uint64_t kMaxDirectoryBytes = 65536 * 32;
// The FAT is read in windows of one bulk read (409,600 bytes).
inline constexpr std::size_t kFatWindowBytes = 409600;

class FatVolumeReader {
public:
    // `fatWindowBytes`: how much of the FAT one read brings in.
    FatVolumeReader(ByteSource& source, std::uint64_t start, const fat::FatLayout& layout,
                    std::size_t fatWindowBytes = kFatWindowBytes);
    FatVolumeReader(const FatVolumeReader&) = delete;
    FatVolumeReader& operator=(const FatVolumeReader&) = delete;

    const fat::FatLayout& layout() const { return layout_; }
    bool fat32() const { return layout_.type == fat::FatType::Fat32; }

    // The chain from `first`, at most `limit` clusters; no clusters when
    // `first` is no data cluster.
    fat::ChainResult chain(std::uint32_t first, std::size_t limit);
    fat::ChainResult chain(std::uint32_t first) { return chain(first, walker_.maxChainLength()); }

    // Reads volume bytes from `offset`; a region the device refuses is read
    // sector by sector, and what stays unread is left zero. Returns the bytes read.
    std::size_t read(std::uint64_t offset, platform::MutableBytes out);

    // True when the data cluster `cluster` begins with the "." and ".."
    // entries of the folder that starts there.
    bool startsFolder(std::uint32_t cluster);

    // The clusters of the folder that starts at `first`, in chain order. A
    // deleted folder whose chain was cleared goes on past its first cluster
    // into the clusters after it, while each one before is full of entries
    // and the next is free in the FAT and holds plausible entries (the usual
    // undelete rule).
    std::vector<std::uint32_t> folderClusters(std::uint32_t first, bool deleted = false);

    // Every short entry of the folder's clusters, or of the root folder
    // (FAT12/16: its fixed area, read whole), paired with its long name; an
    // end marker ends the cluster it lies in. Returns the clusters read.
    using EntryVisitor = std::function<void(const fat::DirItem&)>;
    std::vector<std::uint32_t> forEachFolderEntry(std::uint32_t first, const EntryVisitor& visit, bool deleted = false);
    void forEachRootEntry(const EntryVisitor& visit);

private:
    fat::DirectoryCluster judgeCluster(std::uint32_t cluster, bool folderStart = false);
    void followClearedFolder(std::vector<std::uint32_t>& clusters, std::size_t limit);
    void walkRange(std::uint64_t offset, std::uint64_t length, fat::DirectoryWalker& walker, const EntryVisitor& visit);

    ByteSource& source_;
    std::uint64_t start_;
    fat::FatLayout layout_;
    fat::FatWindowSource fat_;
    fat::ChainWalker walker_;
    std::vector<std::uint8_t> buffer_;
    std::vector<std::uint8_t> sector_;
};
