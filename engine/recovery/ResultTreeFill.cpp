// Filling the result tree control after a scan: the top node as the one root
// item and its first level below it; every folder item gets a placeholder
// child so that it can be opened later.
#include "engine/recovery/FileRecovery.h"

namespace {

using Item = TreeItemSource::Item;

Item InsertLast(ResultTreeControl& tree, std::string_view text, ItemImages images, Item parent) {
    return tree.InsertItem(text, images.normal, images.selected, parent, ResultTreeControl::kInsertLast);
}

template <typename Node>
ItemImages FolderImages(const Node& node) {
    if constexpr (requires { node.deleted; }) {
        if (node.deleted == 1) return kDeletedFolderImages;
    }
    return kFolderImages;
}

// Empties the control and inserts the top node below `root` with the children
// that `admits` lets through, each with its placeholder. Returns the root
// item, or 0 when the tree has no top node.
template <typename Node, typename Admits>
Item FillTopLevel(ResultTreeControl& tree, const Node* root, Admits admits) {
    tree.DeleteAllItems();
    const Node* top = root ? root->firstChild : nullptr;
    if (!top) return 0;
    const Item rootItem = tree.InsertItem(top->name, kFolderImages.normal, kFolderImages.selected,
                                          ResultTreeControl::kInsertAtRoot, ResultTreeControl::kInsertLast);
    if (rootItem == 0) return 0;
    for (const Node* child = top->firstChild; child; child = child->next) {
        if (!admits(*child)) continue;
        const Item folder = InsertLast(tree, child->name, FolderImages(*child), rootItem);
        if (folder != 0) InsertLast(tree, kPlaceholderText, kPlaceholderImages, folder);
    }
    return rootItem;
}

int FillFatTree(ResultTreeControl& tree, const FatTreeNode* root) {
    const Item rootItem = FillTopLevel(
        tree, root, [](const FatTreeNode& node) { return node.attribute == kAttrFolder && node.contentLost == 0; });
    if (rootItem != 0) tree.Expand(rootItem, ResultTreeControl::kExpand);
    tree.Invalidate();
    return 2;
}

bool IsNtfsFolder(const NtfsTreeNode& node) {
    return (node.attribute == kAttrFolder || node.attribute == kAttrLostFiles) && node.indexLost == 0;
}

// The NTFS top level also shows its deleted files, which have nothing to open.
int FillNtfsTree(ResultTreeControl& tree, const NtfsTreeNode* root, bool listedOnly) {
    const Item rootItem = FillTopLevel(tree, root, [listedOnly](const NtfsTreeNode& node) {
        return IsNtfsFolder(node) && (!listedOnly || node.listed == 1);
    });
    if (rootItem == 0) return 2;
    for (const NtfsTreeNode* child = root->firstChild->firstChild; child; child = child->next) {
        if (child->attribute == kAttrFile && child->deleted == 1)
            InsertLast(tree, child->name, kDeletedFileImages, rootItem);
    }
    tree.Expand(rootItem, ResultTreeControl::kExpand);
    return 2;
}

bool HoldsCarvedFile(const CarvedFileNode& folder) {
    for (const CarvedFileNode* child = folder.firstChild; child; child = child->next) {
        if (child->attribute == kAttrFile) return true;
    }
    return false;
}

}  // namespace

int CFileRecovery::FillFatTreeFastScan(ResultTreeControl& tree) { return FillFatTree(tree, m_pFatRoot.get()); }

int CFileRecovery::FillFatTreeFullScan(ResultTreeControl& tree) { return FillFatTree(tree, m_pFatRoot.get()); }

int CFileRecovery::FillNtfsTreeFastScan(ResultTreeControl& tree) { return FillNtfsTree(tree, m_pNtfsRoot.get(), true); }

int CFileRecovery::FillNtfsTreeFullScan(ResultTreeControl& tree) {
    return FillNtfsTree(tree, m_pNtfsRoot.get(), false);
}

int CFileRecovery::FillCarvedTree(ResultTreeControl& tree) {
    const Item rootItem = FillTopLevel(tree, m_pCarvedRoot.get(), [](const CarvedFileNode& node) {
        return node.attribute == kAttrFolder && HoldsCarvedFile(node);
    });
    if (rootItem != 0) tree.Expand(rootItem, ResultTreeControl::kExpand);
    return 2;
}
