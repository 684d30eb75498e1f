/*
 * Reads a FAT volume's clusters, chains and directories from a byte source. Device access goes
 * through read(), which adds the volume's start; the FAT window, the folder checks and the
 * directory walks all use it. For a folder, folderClusters() follows the chain, or guesses on for
 * a cleared one, and forEachFolderEntry() feeds those clusters to the visitor. The walks share one
 * buffer, so a visitor must not start another walk on the same reader.
 */
#include "engine/recovery/FatVolumeReader.h"

#include <algorithm>
#include <cstring>

#include "engine/recovery/NtfsScanTypes.h"

namespace {

// The largest whole number of sectors that fits one bulk read (at least one sector).
std::size_t ChunkBytes(std::uint32_t bytesPerSector) {
    const std::size_t sector = std::max<std::uint32_t>(bytesPerSector, 1);
    // The division rounds down, so a sector larger than a bulk read would give 0; it is raised to
    // one sector.
    return std::max<std::size_t>(kIoBlockBytes / sector, 1) * sector;
}

}  // namespace

FatVolumeReader::FatVolumeReader(ByteSource& source, std::uint64_t start, const fat::FatLayout& layout,
                                 std::size_t fatWindowBytes)
    : source_(source),
      start_(start),
      layout_(layout),
      fat_(layout.type, layout.fatBytes(), layout.bytesPerSector, fatWindowBytes,
           [this](std::uint64_t offset, platform::MutableBytes out) {
               // The window's offset counts from the start of the first FAT. The callback uses the
               // source, start and layout members, which are declared before the window and so are
               // set first; it also holds this object's address, which a copy would not update.
               return read(layout_.fatStartSector * layout_.bytesPerSector + offset, out);
           }),
      walker_(layout.type, layout.maxCluster()),
      buffer_(ChunkBytes(layout.bytesPerSector)),
      sector_(std::max<std::uint32_t>(layout.bytesPerSector, 1)) {}

std::size_t FatVolumeReader::read(std::uint64_t offset, platform::MutableBytes out) {
    if (source_.read(start_ + offset, out)) return out.size();
    // The failed read may have left part of its data behind, so the buffer is cleared before the
    // retry.
    std::memset(out.data(), 0, out.size());
    const std::size_t sector = std::max<std::uint32_t>(layout_.bytesPerSector, 1);
    std::size_t done = 0;
    for (; done + sector <= out.size(); done += sector) {
        if (!source_.read(start_ + offset + done, out.subspan(done, sector))) {
            std::memset(out.data() + done, 0, sector);
            // The retry stops at the first bad sector: with 2,048 bytes wanted in 512-byte sectors
            // and the third one failing, 1,024 is returned and the rest is zero. Callers that need
            // whole data compare the result with the size they asked for.
            break;
        }
    }
    return done;
}

fat::ChainResult FatVolumeReader::chain(std::uint32_t first, std::size_t limit) {
    return walker_.walk(
        first, [this](std::uint32_t cluster) { return fat_(cluster); }, limit);
}

bool FatVolumeReader::startsFolder(std::uint32_t cluster) {
    const auto offset = layout_.clusterByteOffset(cluster);
    if (!offset) return false;
    // Its own buffer: this is asked while a directory is being walked in buffer_.
    if (read(*offset, sector_) != sector_.size()) return false;
    return fat::startsFolder(sector_, cluster, fat32());
}

std::vector<std::uint32_t> FatVolumeReader::folderClusters(std::uint32_t first, bool deleted) {
    // With 4,096-byte clusters the limit is 2,097,152 / 4,096 = 512 clusters; clusters larger than
    // the maximum still get one.
    const std::size_t limit = static_cast<std::size_t>(
        std::max<std::uint64_t>(1, kMaxDirectoryBytes / std::max<std::uint32_t>(layout_.bytesPerCluster, 1)));
    fat::ChainResult found = chain(first, limit);
    // A free entry right after the first cluster means the links were cleared. A longer chain
    // still has links and is taken as it stands.
    if (deleted && found.end == fat::ChainEnd::Free && found.clusters.size() == 1)
        followClearedFolder(found.clusters, limit);
    return found.clusters;
}

fat::DirectoryCluster FatVolumeReader::judgeCluster(std::uint32_t cluster, bool folderStart) {
    const auto offset = layout_.clusterByteOffset(cluster);
    if (!offset) return fat::DirectoryCluster::NotEntries;
    std::vector<std::uint8_t> bytes(layout_.bytesPerCluster);
    // A cluster read only in part is refused, so the zeros that read() fills in are not judged as
    // directory content.
    if (read(*offset, bytes) != bytes.size()) return fat::DirectoryCluster::NotEntries;
    return fat::judgeDirectoryCluster(bytes, layout_.maxCluster(), fat32(), folderStart);
}

void FatVolumeReader::followClearedFolder(std::vector<std::uint32_t>& clusters, std::size_t limit) {
    for (std::uint32_t cluster = clusters.back(); clusters.size() < limit;) {
        // If cluster 10 is full and 11 is free with plausible entries, 11 is added and then judged
        // itself; unless it is full too, the folder ends there. Only the first cluster is judged
        // as a folder start.
        if (judgeCluster(cluster, clusters.size() == 1) != fat::DirectoryCluster::Full) return;
        if (cluster >= layout_.maxCluster()) return;
        const std::uint32_t next = cluster + 1;
        const auto entry = fat_(next);
        if (!entry || *entry != 0 || judgeCluster(next) == fat::DirectoryCluster::NotEntries) return;
        clusters.push_back(next);
        cluster = next;
    }
}

void FatVolumeReader::walkRange(std::uint64_t offset, std::uint64_t length, fat::DirectoryWalker& walker,
                                const EntryVisitor& visit) {
    for (std::uint64_t done = 0; done < length;) {
        const auto part = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), length - done));
        const auto chunk = platform::MutableBytes(buffer_).first(part);
        read(offset + done, chunk);
        const auto state = walker.feed(chunk, [&](const fat::DirItem& item) {
            visit(item);
            return fat::Visit::Continue;
        });
        // This leaves the current range only; forEachFolderEntry() still goes on to the next
        // cluster.
        if (state == fat::WalkState::Ended) return;
        done += part;
    }
}

std::vector<std::uint32_t> FatVolumeReader::forEachFolderEntry(std::uint32_t first, const EntryVisitor& visit,
                                                               bool deleted) {
    std::vector<std::uint32_t> clusters = folderClusters(first, deleted);
    // One walker takes all clusters in turn, since a long name may begin in one cluster and its
    // short entry lie in the next.
    fat::DirectoryWalker walker;
    for (std::uint32_t cluster : clusters) {
        walkRange(*layout_.clusterByteOffset(cluster), layout_.bytesPerCluster, walker, visit);
    }
    return clusters;
}

void FatVolumeReader::forEachRootEntry(const EntryVisitor& visit) {
    if (fat32()) {
        forEachFolderEntry(layout_.rootCluster, visit);
        return;
    }
    fat::DirectoryWalker walker;
    // The FAT12/16 root area has no cluster numbers, so it is walked as one range of bytes without
    // the FAT.
    walkRange(layout_.rootDirStartSector * layout_.bytesPerSector, layout_.rootDirSectors * layout_.bytesPerSector,
              walker, visit);
}
