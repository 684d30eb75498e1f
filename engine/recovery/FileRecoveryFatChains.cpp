// Cluster chains of the scanned FAT volume.
#include <algorithm>
#include <new>

#include "engine/common/ErrorBox.h"
#include "engine/recovery/FatChains.h"
#include "engine/recovery/FileRecovery.h"

namespace {

// Appends what `clustersOf(reader)` gives for the volume at `start` of the
// device; 0 when the reader's buffers cannot be allocated.
template <typename ClustersOf>
int AppendClusters(ClusterList& list, std::string_view devicePath, std::uint64_t start, const FatBootFields& boot,
                   ClustersOf&& clustersOf) {
    // An unusable boot sector adds nothing and still gives 2, so 2 does not mean that clusters
    // were found.
    if (!boot.usable) return 2;
    DeviceByteSource device(devicePath);
    if (!device.valid()) ExitOutOfMemory();
    try {
        FatVolumeReader reader(device, start, boot.layout);
        // The clusters are gathered in a list of their own first, so running out of memory while
        // reading the FAT leaves the caller's `list` as it was.
        const ClusterList clusters = clustersOf(reader);
        list.insert(list.end(), clusters.begin(), clusters.end());
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return 2;
}

int ReadChain(ClusterList& list, std::uint64_t firstCluster, std::string_view devicePath, std::uint64_t start,
              const FatBootFields& boot) {
    return AppendClusters(list, devicePath, start, boot, [&](FatVolumeReader& reader) {
        // Clamped rather than cut to 32 bits: a plain cast would turn 0x100000002 into 2, the
        // number of a real cluster.
        const auto first = static_cast<std::uint32_t>(std::min<std::uint64_t>(firstCluster, UINT32_MAX));
        return ToClusterList(reader.chain(first).clusters);
    });
}

}  // namespace

ClusterList ToClusterList(const std::vector<std::uint32_t>& clusters) {
    ClusterList list;
    list.reserve(clusters.size());
    for (std::uint32_t cluster : clusters) list.push_back({cluster});
    return list;
}

// This and the FAT16 function share one path; the width of the FAT entries is not passed on and
// has to come from `boot.layout`.
int GetFat32ClusterChain(ClusterList& list, std::uint64_t firstCluster, std::string_view devicePath,
                         std::uint64_t start, FatBootFields boot) {
    return ReadChain(list, firstCluster, devicePath, start, boot);
}

int GetFat16ClusterChain(ClusterList& list, std::uint64_t firstCluster, std::string_view devicePath,
                         std::uint64_t start, FatBootFields boot) {
    return ReadChain(list, firstCluster, devicePath, start, boot);
}

// The volume is taken to start at offset 0 of the device; m_nStartOffset plays no part here.
int CFileRecovery::GetFat32DirClusters(ClusterList& list, std::uint64_t firstCluster) {
    return ReadChain(list, firstCluster, m_szDevicePath, 0, m_FatBoot);
}

int CFileRecovery::GetFat16DirClusters(ClusterList& list, std::uint64_t firstCluster) {
    return ReadChain(list, firstCluster, m_szDevicePath, 0, m_FatBoot);
}

// Gives at most the clusters that `size` bytes need. The FAT's own links are followed where they
// exist; consecutive clusters are assumed only for a deleted file whose first entry has been
// cleared. A broken chain gives fewer clusters than the size calls for.
ClusterList FatFileClusters(FatVolumeReader& reader, std::uint64_t firstCluster, std::uint64_t size, bool deleted) {
    const fat::FatLayout& layout = reader.layout();
    // An empty file owns no cluster. A first cluster beyond 32 bits gives an empty list here,
    // where ReadChain clamps it.
    if (size == 0 || firstCluster > UINT32_MAX) return {};
    const auto first = static_cast<std::uint32_t>(firstCluster);
    // Rounds up to whole clusters: 10000 bytes in clusters of 4096 give (10000 + 4095) / 4096 = 3.
    const std::uint64_t needed = (size + layout.bytesPerCluster - 1) / layout.bytesPerCluster;
    fat::ChainResult chain = reader.chain(first, static_cast<std::size_t>(std::min<std::uint64_t>(needed, SIZE_MAX)));
    // One cluster followed by a free entry means that the FAT no longer says where the file goes
    // on. A deleted file that still has more links keeps them, as they tell more than a guess.
    const bool cleared = chain.clusters.size() == 1 && chain.end == fat::ChainEnd::Free;
    if (deleted && cleared) return ToClusterList(fat::contiguousClusters(layout, first, size));
    // Clusters past the file's size hold none of its data, so a chain longer than `needed` is cut.
    if (chain.clusters.size() > needed) chain.clusters.resize(static_cast<std::size_t>(needed));
    return ToClusterList(chain.clusters);
}

int GetFatFileClusters(ClusterList& list, const FatTreeNode& file, std::string_view devicePath, std::uint64_t start,
                       const FatBootFields& boot) {
    return AppendClusters(list, devicePath, start, boot, [&](FatVolumeReader& reader) {
        return FatFileClusters(reader, file.firstCluster, file.size, file.deleted != 0);
    });
}
