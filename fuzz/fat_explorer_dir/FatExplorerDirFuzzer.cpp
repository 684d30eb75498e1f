// Feeds arbitrary bytes to the partition explorer's FAT folder reading as the
// root folder cluster of a small FAT32 volume (and, when longer, the clusters
// after it, each ending its chain), read as the explorer reads it: the root
// folder, its sub-folder items, then every sub-folder item clicked once. Checks
// that the tree stays finite, every node hangs below its parent, names keep
// their limit and every item's id leads back to a folder node.
#include "engine/common/MemoryByteSource.h"
#include "engine/recovery/FatExplorerFolders.h"
#include "engine/recovery/FatFolderReader.h"
#include "fuzz/support/SmallFat32Volume.h"
#include "tests/support/ExplorerViewFakes.h"

namespace {

constexpr std::uint32_t kClusters = 32;

using fuzzfat::check;

void CheckNodes(const FatTreeNode* folder) {
    for (const FatTreeNode* child = folder->firstChild; child; child = child->next) {
        check(child->parent == folder && child->name.size() <= 259 && child->extension.size() <= 3);
        check(child->attribute == kAttrFolder || child->attribute == kAttrFile);
    }
}

// Clicks every folder item once, as the window does: the id path of the item
// leads to its node, which is read and gets its sub-folder items.
void OpenAll(FatVolumeReader& reader, explorertest::FakeTree& tree, FatTreeNode* top) {
    std::vector<explorer::Item> pending{tree.GetRootItem()};
    std::size_t opened = 0;
    while (!pending.empty()) {
        const explorer::Item item = pending.back();
        pending.pop_back();
        FatTreeNode* node = explorer::FollowIdPath(top, explorer::ItemIdPath(tree, item));
        check(node != nullptr && (node == top->firstChild || node->attribute == kAttrFolder));
        const explorer::Item first = tree.GetChildItem(item);
        if (first != 0 && tree.GetItemText(first) == explorer::kPlaceholderText) {
            check(++opened < 64 * kClusters * 16);
            tree.DeleteItem(first);
            ReadExplorerFolder(reader, node, false, 1);
            CheckNodes(node);
            AddExplorerFolderItems(tree, item, node, explorer::kFolderImages, true);
        }
        for (explorer::Item child = tree.GetChildItem(item); child; child = tree.GetNextSiblingItem(child))
            pending.push_back(child);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fat::FatLayout layout = fuzzfat::SmallFat32Layout(kClusters);
    MemoryByteSource source(fuzzfat::SmallFat32Volume(layout, data, size));
    FatVolumeReader reader(source, 0, layout);

    FatTreeNode top;
    FatTreeNode* label = AppendChild(&top, static_cast<FatTreeNode*>(nullptr), MakeNode<FatTreeNode>());
    ReadExplorerFolder(reader, label, true, 0);
    CheckNodes(label);
    explorertest::FakeTree tree;
    const explorer::Item root = tree.InsertItem("label", explorer::kFolderImages, 0, explorer::IdOf(label));
    AddExplorerFolderItems(tree, root, label, explorer::kFatRootPlaceholderImages);
    OpenAll(reader, tree, &top);
    EmptyFatTree(&top);
    return 0;
}
