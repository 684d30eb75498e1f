// Feeds arbitrary bytes to the recovery engine's FAT folder readers as the
// data area of a small FAT32 volume whose clusters each end their chain: the
// root folder is cluster 2, and every sub-folder entry that points at a
// cluster starting with its own "." and ".." is read in turn, with the Fast
// Scan and the Full Scan rules. Checks that the tree stays finite, every
// node hangs below its parent and names keep their limit.
#include <cstdlib>
#include <unordered_set>

#include "engine/common/MemoryByteSource.h"
#include "engine/recovery/FatFolderReader.h"
#include "engine/recovery/NodeStack.h"

namespace {

constexpr std::uint32_t kSector = 512;
constexpr std::uint32_t kClusters = 64;

void check(bool condition) {
    if (!condition) std::abort();
}

fat::FatLayout Layout() {
    fat::FatLayout l;
    l.type = fat::FatType::Fat32;
    l.bytesPerSector = kSector;
    l.sectorsPerCluster = 1;
    l.bytesPerCluster = kSector;
    l.numberOfFats = 1;
    l.fatStartSector = 1;
    l.sectorsPerFat = 1;
    l.rootDirStartSector = 2;
    l.firstDataSector = 2;
    l.rootCluster = 2;
    l.clusterCount = kClusters;
    l.totalSectors = 2 + kClusters;
    return l;
}

void ListAll(FatVolumeReader& reader, const FatListingRules& rules) {
    FatTreeNode root;
    root.attribute = kAttrFolder;
    ListFatFolder(reader, &root, true, rules);
    std::unordered_set<std::uint64_t> read{reader.layout().rootCluster};
    std::size_t nodes = 0;
    WalkTree(root.firstChild, [&](FatTreeNode* node) {
        check(node->parent && node->name.size() <= 259 && ++nodes < 64 * 16 * kClusters);
        for (FatTreeNode* child = node->firstChild; child; child = child->next) check(child->parent == node);
        if (node->attribute == kAttrFolder && !node->firstChild && read.insert(node->firstCluster).second)
            ListFatFolder(reader, node, false, rules);
        return true;
    });
    EmptyFatTree(&root);
}

}  // namespace

// Every cluster ends its chain, or (as after a deletion) every one but the
// root folder's is free, so deleted folders are read on by the undelete rule.
void ListVolume(const std::uint8_t* data, std::size_t size, bool cleared) {
    const fat::FatLayout layout = Layout();
    std::vector<std::uint8_t> volume(layout.totalSectors * kSector);
    for (std::uint32_t c = 0; c < kClusters + 2; ++c)
        platform::putLeN(volume, kSector + c * 4, 4, cleared && c != layout.rootCluster ? 0 : 0x0FFFFFFF);
    std::copy_n(data, std::min<std::size_t>(size, kClusters * kSector), volume.begin() + 2 * kSector);
    MemoryByteSource source(std::move(volume));
    FatVolumeReader reader(source, 0, layout);
    ListAll(reader, FatListingRules{});
    SearchFilter filter;
    filter.bySize = true;
    filter.maxSize = 1000;
    FatListingRules full;
    full.liveFiles = true;
    full.sizeRangeAndFilter = true;
    full.filter = &filter;
    ListAll(reader, full);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ListVolume(data, size, false);
    ListVolume(data, size, true);
    return 0;
}
