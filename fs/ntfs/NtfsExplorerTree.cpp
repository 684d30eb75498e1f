// The partition explorer's NTFS model and its controls: the first two levels
// of the folder tree, the clicked item's node-id path and the entry it leads
// to, the file list, and the release of every entry.
#include <new>

#include "fs/ntfs/NtfsEngine.h"

namespace ntfs {

namespace {

// The extension with its dot ("" for none), as _splitpath gives it: only the
// last path component counts, and a name ending in a dot has no extension.
std::string_view extensionOf(std::string_view name) {
    const auto slash = name.find_last_of("\\/:");
    const std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
    const auto dot = base.find_last_of('.');
    return dot == std::string_view::npos ? std::string_view{} : base.substr(dot);
}

std::string numberText(std::uint64_t value) { return std::to_string(static_cast<std::int64_t>(value)); }

}  // namespace

CNtfsEngine::~CNtfsEngine() { FreeFolderTree(); }

void CNtfsEngine::AttachEntries(NtfsFolderEntry* folder, EntryList& list) {
    NtfsFolderEntry* last = folder->firstChild;
    while (last != nullptr && last->next != nullptr) last = last->next;
    for (auto& owned : list) {
        NtfsFolderEntry* entry = owned.release();
        entry->previous = last;
        (last == nullptr ? folder->firstChild : last->next) = entry;
        last = entry;
    }
    list.clear();
}

void CNtfsEngine::AddFolderItems(explorer::FolderTreeView& tree, explorer::Item item, const NtfsFolderEntry* first) {
    for (const NtfsFolderEntry* entry = first; entry != nullptr; entry = entry->next) {
        if (entry->kind != kFolderEntryFolder) continue;
        const explorer::Item folder =
            tree.InsertItem(entry->name, explorer::kFolderImages, item, explorer::IdOf(entry));
        if (folder != 0) tree.InsertItem(explorer::kPlaceholderText, explorer::kFolderImages, folder, 0);
    }
}

int CNtfsEngine::FillFolderTree(explorer::FolderTreeView& tree) {
    tree.DeleteAllItems();
    const NtfsFolderEntry* root = explorer_top_ != nullptr ? explorer_top_->firstChild : nullptr;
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

int CNtfsEngine::BuildItemPath(const explorer::FolderTreeView& tree, explorer::Item item) {
    explorer_path_.clear();
    if (item == 0) return 0;
    try {
        explorer_path_ = explorer::ItemIdPath(tree, item);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return 2;
}

int CNtfsEngine::FindFolderEntry() {
    explorer_found_ = explorer::FollowIdPath(explorer_top_, explorer_path_);
    return explorer_found_ != nullptr ? 1 : 0;
}

int CNtfsEngine::FillFileList(explorer::FileListView& list) {
    if (list.GetItemCount() > 0) list.DeleteAllItems();
    if (explorer_found_ == nullptr) return 2;
    for (const NtfsFolderEntry* entry = explorer_found_->firstChild; entry != nullptr; entry = entry->next) {
        if (entry->kind != kFolderEntryFile) continue;
        const int row = list.InsertItem(0, entry->name, explorer::kFileImage);
        if (row < 0) continue;
        list.SetItemText(row, explorer::kColumnSize, entry->sizeText);
        list.SetItemText(row, explorer::kColumnType, extensionOf(entry->name));
        list.SetItemText(row, explorer::kColumnLocation, numberText(entry->mftRecord));
        list.SetItemText(row, explorer::kColumnCreated, explorer::DateTimeText(entry->created));
        list.SetItemText(row, explorer::kColumnModified, explorer::DateTimeText(entry->modified));
    }
    return 2;
}

// Frees the whole tree without a stack, so nothing has to be allocated to
// release it: each entry's children are spliced in front of its next sibling
// before the entry goes, and every child list is walked once.
int CNtfsEngine::FreeFolderTree() {
    NtfsFolderEntry* entry = explorer_top_;
    while (entry != nullptr) {
        if (NtfsFolderEntry* child = entry->firstChild; child != nullptr) {
            NtfsFolderEntry* last = child;
            while (last->next != nullptr) last = last->next;
            last->next = entry->next;
            entry->next = child;
        }
        NtfsFolderEntry* next = entry->next;
        delete entry;
        entry = next;
    }
    explorer_top_ = nullptr;
    explorer_found_ = nullptr;
    explorer_path_.clear();
    return 0;
}

}  // namespace ntfs
