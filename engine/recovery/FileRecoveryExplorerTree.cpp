// The partition explorer's FAT tree in the window's controls: the folder
// tree, the lookup of a clicked item by the node ids of its path, the file
// list and the release of the tree. Nothing here touches a disk.
#include "engine/recovery/FatExplorerFolders.h"
#include "engine/recovery/FatFolderReader.h"
#include "engine/recovery/FileRecovery.h"
#include "engine/recovery/NtfsExplorer.h"

namespace {

template <typename Node>
void SetDateColumns(explorer::FileListView& list, int row, const Node& node) {
    list.SetItemText(row, explorer::kColumnCreated, explorer::DateTimeText(node.created));
    list.SetItemText(row, explorer::kColumnModified, explorer::DateTimeText(node.modified));
}

}  // namespace

int CFileRecovery::FillExplorerTree(explorer::FolderTreeView& tree) {
    tree.DeleteAllItems();
    const FatTreeNode* label = m_pExplorerFatRoot ? m_pExplorerFatRoot->firstChild : nullptr;
    if (label) {
        const explorer::Item top = tree.InsertItem(label->name, explorer::kFolderImages, 0, explorer::IdOf(label));
        if (top != 0) {
            AddExplorerFolderItems(tree, top, label, explorer::kFatRootPlaceholderImages);
            tree.Expand(top);
        }
    }
    tree.Invalidate();
    return 2;
}

int CFileRecovery::BuildItemPath(const explorer::FolderTreeView& tree, explorer::Item item) {
    if (item == 0) return 99;
    m_ExplorerPath = explorer::ItemIdPath(tree, item);
    return 2;
}

int CFileRecovery::FindExplorerFatNode(int& attribute) {
    attribute = 0;
    // A path that leads nowhere leaves no node behind either: nothing may act
    // on the node of an earlier click.
    m_pExplorerFatNode = explorer::FollowIdPath(m_pExplorerFatRoot.get(), m_ExplorerPath);
    if (!m_pExplorerFatNode) return 1;
    attribute = m_pExplorerFatNode->attribute;
    return 0;
}

int CFileRecovery::FillExplorerFileList(explorer::FileListView& list) {
    if (list.GetItemCount() > 0) list.DeleteAllItems();
    if (!m_pExplorerFatNode) return 2;
    for (const FatTreeNode* node = m_pExplorerFatNode->firstChild; node; node = node->next) {
        if (node->deleted || node->attribute == kAttrFolder) continue;
        // Each row goes on top, so the folder's last entry on disk is first.
        const int row = list.InsertItem(0, node->name, explorer::kFileImage);
        if (row < 0) continue;
        list.SetItemText(row, explorer::kColumnSize, FormatExplorerSize(static_cast<double>(node->size)));
        list.SetItemText(row, explorer::kColumnType, node->extension);
        list.SetItemText(row, explorer::kColumnLocation, std::to_string(node->firstCluster));
        SetDateColumns(list, row, *node);
    }
    return 2;
}

std::string CFileRecovery::FormatExplorerSize(double size) { return NtfsExplorer::FormatSizeText(size); }

int CFileRecovery::FreeExplorerFatTree() {
    m_pExplorerFatNode = nullptr;
    m_ExplorerPath.clear();
    if (m_pExplorerFatRoot) EmptyFatTree(m_pExplorerFatRoot.get());
    return 0;
}

int CFileRecovery::FillNtfsResultFileList(explorer::FileListView& list) {
    if (list.GetItemCount() > 0) list.DeleteAllItems();
    const NtfsTreeNode* folder = m_pFoundNtfsNode;
    if (!folder || folder->attribute == kAttrLostFiles) return 2;
    for (const NtfsTreeNode* node = folder->firstChild; node; node = node->next) {
        if (node->parentRecord != folder->recordNumber || node->attribute != kAttrFile || node->deleted) continue;
        const int row = list.InsertItem(0, node->name, explorer::kFileImage);
        if (row < 0) continue;
        list.SetItemText(row, explorer::kColumnSize, std::to_string(node->size));
        list.SetItemText(row, explorer::kColumnType, node->extension);
        list.SetItemText(row, explorer::kColumnLocation, std::to_string(node->recordNumber));
        SetDateColumns(list, row, *node);
    }
    return 2;
}
