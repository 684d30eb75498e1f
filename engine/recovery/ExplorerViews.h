// What the partition explorer's folder readers need of its two controls: the
// folder tree and the file list. The window implements them over its real
// controls; the tests over plain memory. The readers stay free of windows.
//
// Every tree item carries the id of the folder node behind it (the node's
// address, never followed as a pointer): a clicked item is found again by
// the ids of its path, compared with the nodes while the model is walked from
// its top. Names that differ only in case, renamed namesakes and very long
// names therefore always lead to the one node they were made for, and an id
// that matches no node (a stale item) finds nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace explorer {

using Item = std::uintptr_t;  // an item handle; 0 is none
using NodeId = std::uintptr_t;

// The only child of a folder item whose folder has not been read yet.
inline constexpr std::string_view kPlaceholderText = "?_?_?_?_?_?_?_?_?_?_?_?_?_?_?_?_?";

// Images of the tree's image list, as normal / selected pairs, and of the list.
struct Images {
    int normal;
    int selected;
};
inline constexpr Images kFolderImages{1, 4};
inline constexpr Images kDeletedFolderImages{2, 5};
inline constexpr Images kFatRootPlaceholderImages{2, 2};
inline constexpr int kFileImage = 0;

class FolderTreeView {
public:
    virtual ~FolderTreeView() = default;
    virtual bool DeleteAllItems() = 0;
    // Appends an item as the last child of `parent` (0: a top-level item),
    // carrying `node`; returns it, or 0 when it could not be inserted.
    virtual Item InsertItem(std::string_view text, Images images, Item parent, NodeId node) = 0;
    virtual bool DeleteItem(Item item) = 0;
    virtual Item GetRootItem() const = 0;
    virtual Item GetChildItem(Item item) const = 0;
    virtual Item GetNextSiblingItem(Item item) const = 0;
    virtual Item GetParentItem(Item item) const = 0;
    virtual std::string GetItemText(Item item) const = 0;
    virtual NodeId GetItemData(Item item) const = 0;
    virtual bool Expand(Item item) = 0;
    // The item's check box (its state image).
    virtual void SetCheck(Item item, bool checked) = 0;
    virtual void Invalidate() = 0;
};

// The file list's columns.
enum FileColumn : int {
    kColumnName = 0,
    kColumnSize = 1,
    kColumnType = 2,
    kColumnLocation = 3,  // "LBA\MFT NO": first cluster (FAT) or MFT record (NTFS)
    kColumnCreated = 4,
    kColumnModified = 5,
};

class FileListView {
public:
    virtual ~FileListView() = default;
    virtual int GetItemCount() const = 0;
    virtual bool DeleteAllItems() = 0;
    // Inserts a row at `row` with `text` in the first column; returns its
    // index, or -1 when it could not be inserted.
    virtual int InsertItem(int row, std::string_view text, int image) = 0;
    virtual bool SetItemText(int row, int column, std::string_view text) = 0;
};

// The node ids from the tree's root item down to `item`, read from the items'
// data; empty when `item` is 0.
inline std::vector<NodeId> ItemIdPath(const FolderTreeView& tree, Item item) {
    std::vector<NodeId> ids;
    for (Item at = item; at != 0; at = tree.GetParentItem(at)) ids.push_back(tree.GetItemData(at));
    return {ids.rbegin(), ids.rend()};
}

inline NodeId IdOf(const void* node) { return reinterpret_cast<NodeId>(node); }

// Follows `ids` from the children of `top` down: each id must be the id of a
// child of the node found for the id before it (of `top` for the first).
// Returns the node of the last id, or null when some id matches no child.
// Ids are only compared, so a stale id is never followed.
template <typename Node>
Node* FollowIdPath(Node* top, const std::vector<NodeId>& ids) {
    if (top == nullptr || ids.empty()) return nullptr;
    Node* found = top;
    for (NodeId id : ids) {
        Node* match = nullptr;
        for (Node* child = found->firstChild; child != nullptr; child = child->next) {
            if (IdOf(child) == id) {
                match = child;
                break;
            }
        }
        if (match == nullptr) return nullptr;
        found = match;
    }
    return found;
}

// "year-month-day hour:minute:second", each number without leading zeros.
template <typename Six>
std::string DateTimeText(const Six& t) {
    return std::to_string(t[0]) + "-" + std::to_string(t[1]) + "-" + std::to_string(t[2]) + " " + std::to_string(t[3]) +
           ":" + std::to_string(t[4]) + ":" + std::to_string(t[5]);
}

}  // namespace explorer
