// The partition explorer's NTFS side: the folders of a found partition read one
// per click (through the NTFS library's read-only folder reading), kept as a
// tree of nodes, and shown in the window's folder tree and file list.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "engine/recovery/ExplorerViews.h"
#include "fs/ntfs/NtfsExplorerRead.h"

// One folder or file of the explorer's tree. The links only point: every node
// is owned by the explorer's node store.
struct NtfsExplorerNode : ntfs::NtfsFolderEntry {
    std::string sizeText;
    NtfsExplorerNode* firstChild = nullptr;
    NtfsExplorerNode* next = nullptr;
};

class NtfsExplorer {
public:
    NtfsExplorer() = default;
    NtfsExplorer(const NtfsExplorer&) = delete;
    NtfsExplorer& operator=(const NtfsExplorer&) = delete;

    // Builds the top and root nodes (the root named `label`) and reads the
    // root folder: 1 when the volume mounted, 0 otherwise.
    int OpenRootFolder(int disk, std::uint64_t partition_offset, std::string_view label);
    // Reads the found node's folder, hangs its entries below it and its
    // sub-folders below `item`: 1 when the volume mounted, 0 otherwise.
    int ExpandFolder(int disk, std::uint64_t partition_offset, explorer::FolderTreeView& tree, explorer::Item item);
    // The root item and the root folder's sub-folders; 2.
    int FillFolderTree(explorer::FolderTreeView& tree);
    // Keeps the node ids of the path from the root item to `item`: 2, or 0
    // when no item is given.
    int BuildItemPath(const explorer::FolderTreeView& tree, explorer::Item item);
    // Follows the kept path to its node: 1 when it leads to one (the found
    // node), 0 when it does not (the found node is then null).
    int FindFolderEntry();
    // The files of the found node, the last read on top; 2.
    int FillFileList(explorer::FileListView& list);
    // Frees every node and the path; 0.
    int FreeFolderTree();
    // The size column's text of `size` bytes ("%.2f" and its unit), which the
    // FAT side's list shows too.
    static std::string FormatSizeText(double size);
    const NtfsExplorerNode* GetTopEntry() const { return nodes_.empty() ? nullptr : &nodes_.front(); }
    const NtfsExplorerNode* GetFoundEntry() const { return found_; }
    // Why the last OpenRootFolder could not mount the volume: "" when it did.
    const std::string& ExplorerMountFailure() const { return mount_failure_; }

private:
    // Hangs the entries of `read` after the last child of `folder`: the first
    // of them (null for none), or false when memory ran out (said, and
    // nothing hung).
    bool AttachEntries(NtfsExplorerNode& folder, const ntfs::FolderEntries& read, NtfsExplorerNode*& first);
    // Items for the folders among `first` and its next siblings under `item`.
    static void AddFolderItems(explorer::FolderTreeView& tree, explorer::Item item, const NtfsExplorerNode* first);

    // Every node of the tree, the hidden top node first (its first child is
    // the root node). A deque keeps each node where it was made, and
    // clearing it frees a tree of any depth without recursion.
    std::deque<NtfsExplorerNode> nodes_;
    // The clicked item's id path and the node it leads to.
    std::vector<explorer::NodeId> path_;
    NtfsExplorerNode* found_ = nullptr;
    std::string mount_failure_;
};
