// The partition explorer's NTFS model and its controls: the folders read into
// nodes, the first two levels of the folder tree, the clicked item's node-id
// path and the node it leads to, the file list, and the release of every node.
#include <new>

#include "engine/common/ErrorBox.h"
#include "engine/recovery/NtfsExplorer.h"
#include "fs/ntfs/NtfsResize.h"

namespace {

// The extension with its dot ("" for none), as _splitpath gives it: only the
// last path component counts, and a name ending in a dot has no extension.
std::string_view extensionOf(std::string_view name) {
    // Cutting at the last separator first keeps a dot in a folder part from counting:
    // "docs.old/readme" leaves "readme" and gives "", while "a.tar.gz" gives ".gz". The result is
    // a view into `name` and must not outlive that text.
    const auto slash = name.find_last_of("\\/:");
    const std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
    const auto dot = base.find_last_of('.');
    return dot == std::string_view::npos ? std::string_view{} : base.substr(dot);
}

std::string numberText(std::uint64_t value) { return std::to_string(static_cast<std::int64_t>(value)); }

void reportNoMemory() { ShowErrorBox("Can not get more memory.", platform::kMbOk); }

}  // namespace

int NtfsExplorer::OpenRootFolder(int disk, std::uint64_t partition_offset, std::string_view label) {
    FreeFolderTree();
    NtfsExplorerNode* root = nullptr;
    try {
        NtfsExplorerNode& top = nodes_.emplace_back();
        root = &nodes_.emplace_back();
        root->name = std::string(label);
        top.firstChild = root;
    } catch (const std::bad_alloc&) {
        nodes_.clear();
        reportNoMemory();
        return 0;
    }
    mount_failure_.clear();
    const ntfs::ExplorerVolume volume(disk, partition_offset);
    if (!volume.mounted()) {
        // The top and root nodes stay after a failed mount, so FillFolderTree can still show the
        // labelled root, without sub-folders.
        mount_failure_ = volume.failureText();
        return 0;
    }
    NtfsExplorerNode* first = nullptr;
    AttachEntries(*root, volume.ReadFolder(ntfs::kRootFolderRecord), first);
    return 1;
}

// Works on the node in found_, not on one looked up from `item`, so BuildItemPath and
// FindFolderEntry must have run for that same item first. The volume is mounted anew for each
// call, and a failed mount gives 0 even when no node was found.
int NtfsExplorer::ExpandFolder(int disk, std::uint64_t partition_offset, explorer::FolderTreeView& tree,
                               explorer::Item item) {
    const ntfs::ExplorerVolume volume(disk, partition_offset);
    if (!volume.mounted()) return 0;
    // The file system's own records are never read; the root node (record 0
    // here) was read when the explorer opened.
    if (found_ == nullptr || found_->mftRecord <= ntfs::kLastSystemRecord) return 1;
    NtfsExplorerNode* first = nullptr;
    // Running out of memory ends here before the tree is touched, so the placeholder stays under
    // the item.
    if (!AttachEntries(*found_, volume.ReadFolder(found_->mftRecord), first)) return 1;
    const explorer::Item placeholder = tree.GetChildItem(item);
    // The text is compared so that a real sub-folder standing there is kept. An empty folder loses
    // its placeholder too and is left without child items.
    if (placeholder != 0 && tree.GetItemText(placeholder) == explorer::kPlaceholderText) tree.DeleteItem(placeholder);
    AddFolderItems(tree, item, first);
    tree.Expand(item);
    return 1;
}

bool NtfsExplorer::AttachEntries(NtfsExplorerNode& folder, const ntfs::FolderEntries& read, NtfsExplorerNode*& first) {
    first = nullptr;
    if (read.outOfMemory) {
        reportNoMemory();
        return false;
    }
    // New nodes are linked only when all of them exist. Until then no pointer in the tree leads to
    // them, so cutting the store back to `before` undoes a half-finished read completely.
    const std::size_t before = nodes_.size();
    try {
        for (const ntfs::NtfsFolderEntry& entry : read.entries) {
            NtfsExplorerNode& node = nodes_.emplace_back();
            static_cast<ntfs::NtfsFolderEntry&>(node) = entry;
            node.sizeText = FormatSizeText(static_cast<double>(static_cast<std::int64_t>(entry.dataSize)));
        }
    } catch (const std::bad_alloc&) {
        nodes_.resize(before);
        reportNoMemory();
        return false;
    }
    // With children A and B and entries C and D read, `last` starts at B, the chain becomes A, B,
    // C, D and `first` is C. Without children the first new node becomes folder.firstChild;
    // without entries `first` stays null and the result is still true.
    NtfsExplorerNode* last = folder.firstChild;
    while (last != nullptr && last->next != nullptr) last = last->next;
    for (std::size_t i = before; i < nodes_.size(); ++i) {
        NtfsExplorerNode* node = &nodes_[i];
        (last == nullptr ? folder.firstChild : last->next) = node;
        last = node;
    }
    if (before < nodes_.size()) first = &nodes_[before];
    return true;
}

void NtfsExplorer::AddFolderItems(explorer::FolderTreeView& tree, explorer::Item item, const NtfsExplorerNode* first) {
    for (const NtfsExplorerNode* node = first; node != nullptr; node = node->next) {
        if (node->kind != ntfs::kFolderEntryFolder) continue;
        const explorer::Item folder = tree.InsertItem(node->name, explorer::kFolderImages, item, explorer::IdOf(node));
        // The placeholder gives an unread folder a child item, which ExpandFolder removes once the
        // folder has been read. Its id is 0, as no node stands behind it.
        if (folder != 0) tree.InsertItem(explorer::kPlaceholderText, explorer::kFolderImages, folder, 0);
    }
}

int NtfsExplorer::FillFolderTree(explorer::FolderTreeView& tree) {
    tree.DeleteAllItems();
    const NtfsExplorerNode* top = GetTopEntry();
    const NtfsExplorerNode* root = top != nullptr ? top->firstChild : nullptr;
    if (root != nullptr) {
        const explorer::Item rootItem = tree.InsertItem(root->name, explorer::kFolderImages, 0, explorer::IdOf(root));
        if (rootItem != 0) {
            AddFolderItems(tree, rootItem, root->firstChild);
            tree.Expand(rootItem);
        }
    }
    tree.Invalidate();
    return 2;
}

int NtfsExplorer::BuildItemPath(const explorer::FolderTreeView& tree, explorer::Item item) {
    // Cleared first, so that a missing item or a lack of memory leaves an empty path rather than
    // the previous item's. Both cases return 0, without a message.
    path_.clear();
    if (item == 0) return 0;
    try {
        path_ = explorer::ItemIdPath(tree, item);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return 2;
}

int NtfsExplorer::FindFolderEntry() {
    found_ = explorer::FollowIdPath(nodes_.empty() ? nullptr : &nodes_.front(), path_);
    return found_ != nullptr ? 1 : 0;
}

int NtfsExplorer::FillFileList(explorer::FileListView& list) {
    if (list.GetItemCount() > 0) list.DeleteAllItems();
    if (found_ == nullptr) return 2;
    for (const NtfsExplorerNode* node = found_->firstChild; node != nullptr; node = node->next) {
        if (node->kind != ntfs::kFolderEntryFile) continue;
        // Inserting at row 0 pushes earlier rows down: children a, b, c show as c, b, a. The
        // columns are filled by the row returned, and a negative one skips the file.
        const int row = list.InsertItem(0, node->name, explorer::kFileImage);
        if (row < 0) continue;
        list.SetItemText(row, explorer::kColumnSize, node->sizeText);
        list.SetItemText(row, explorer::kColumnType, extensionOf(node->name));
        list.SetItemText(row, explorer::kColumnLocation, numberText(node->mftRecord));
        list.SetItemText(row, explorer::kColumnCreated, explorer::DateTimeText(node->created));
        list.SetItemText(row, explorer::kColumnModified, explorer::DateTimeText(node->modified));
    }
    return 2;
}

int NtfsExplorer::FreeFolderTree() {
    // found_ points into the store and the path names its nodes, so both are dropped with it.
    // Pointers handed out by GetTopEntry and GetFoundEntry end here as well.
    nodes_.clear();
    found_ = nullptr;
    path_.clear();
    return 0;
}

std::string NtfsExplorer::FormatSizeText(double size) {
    char text[256] = "";
    ntfs::ntfs_format_size(size, text);
    return text;
}
