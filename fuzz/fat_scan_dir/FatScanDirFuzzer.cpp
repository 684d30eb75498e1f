// Feeds arbitrary bytes to the recovery engine's FAT folder readers as the
// data area of a small FAT32 volume whose clusters each end their chain: the
// root folder is cluster 2, and every sub-folder entry that points at a
// cluster starting with its own "." and ".." is read in turn, with the Fast
// Scan and the Full Scan rules. Checks that the tree stays finite, every
// node hangs below its parent and names keep their limit.
#include <unordered_set>

#include "engine/common/MemoryByteSource.h"
#include "engine/recovery/FatFolderReader.h"
#include "engine/recovery/NodeStack.h"
#include "fuzz/support/SmallFat32Volume.h"

namespace {

constexpr std::uint32_t kClusters = 64;

using fuzzfat::check;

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
    const fat::FatLayout layout = fuzzfat::SmallFat32Layout(kClusters);
    MemoryByteSource source(fuzzfat::SmallFat32Volume(layout, data, size, cleared));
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
