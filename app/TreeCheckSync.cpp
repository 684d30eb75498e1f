#include "app/TreeCheckSync.h"

#include <cstdint>
#include <string_view>

#include "app/SelectedSize.h"
#include "engine/recovery/FileRecovery.h"
#include "platform/System.h"

namespace treesync {
namespace {

using Item = ResultTreeControl::Item;

bool SameName(std::string_view a, std::string_view b) {
    return platform::CompareStringIgnoreCase(a, b) == platform::kCstrEqual;
}

// The row's node: the first child of the listed folder that `matches` the
// row; or the listed file itself, which stands alone in the list.
template <typename Node, typename Matches>
Node* RowNode(Node* current, Matches matches) {
    if (current->attribute == kAttrFile) return matches(*current) ? current : nullptr;
    for (Node* child = current->firstChild; child; child = child->next) {
        if (matches(*child)) return child;
    }
    return nullptr;
}

bool NoneMarkedBelow(const FatTreeNode* n) { return CFileRecovery::AllFatChildrenUnchecked(n); }
bool NoneMarkedBelow(const NtfsTreeNode* n) { return CFileRecovery::AllNtfsChildrenUnchecked(n); }
bool NoneMarkedBelow(const CarvedFileNode* n) { return CFileRecovery::AllCarvedChildrenUnchecked(n); }

template <typename Node>
bool LevelDiffers(const Node* first, std::uint8_t mark) {
    for (const Node* n = first; n; n = n->next) {
        if (n->checked != mark) return true;
    }
    return false;
}

// Walks up the result tree and the folder tree together: each folder item
// shows whether the nodes one level below it all carry the mark; once a
// level is mixed, every item above is partly checked.
template <typename Node>
void ShowFolderStates(const Node* current, std::uint8_t mark, ResultTreeControl& tree, Item item) {
    int state = kStateUnchecked;
    for (const Node* level = current->firstChild; level; level = level->parent) {
        if (item == 0) continue;
        const Node* first = level->parent ? level->parent->firstChild : level;
        if (state != kStatePartlyChecked) {
            state = LevelDiffers(first, mark) ? kStatePartlyChecked : (mark ? kStateChecked : kStateUnchecked);
        }
        tree.SetCheckIndex(item, state);
        item = tree.parentItem(item);
    }
}

template <typename Node, typename Matches>
bool SyncChecks(Node* current, int rowCount, const ListedRow& row, ResultTreeControl& tree, Item folderItem,
                Matches matches) {
    if (rowCount <= 0 || !current) return false;
    const std::uint8_t mark = row.ticked ? 1 : 0;
    Node* file = RowNode(current, [&](const Node& n) { return SameName(n.name, row.name) && matches(n); });
    // A row that is none of the listed folder's files (a stale or filtered
    // listing) must not mark folders that hold nothing marked.
    if (!file) return false;
    const bool changed = file->checked != mark;
    file->checked = mark;
    if (changed && mark) {
        ++g_nSelectedFiles;
    } else if (changed && g_nSelectedFiles > 0) {
        --g_nSelectedFiles;
    }
    // A folder stays marked while anything directly below it is.
    for (Node* n = current; n; n = n->parent) {
        if (n == file) continue;
        n->checked = mark || !NoneMarkedBelow(n) ? 1 : 0;
    }
    ShowFolderStates(current, mark, tree, folderItem);
    return changed;
}

template <typename Node>
auto AtLocation(const ListedRow& row, std::uint64_t Node::*field) {
    const std::int64_t location = selsize::LeadingDecimal(row.location);
    return [location, field](const Node& n) {
        return n.attribute == kAttrFile && static_cast<std::int64_t>(n.*field) == location;
    };
}

}  // namespace

bool SyncFatChecks(FatTreeNode* current, int rowCount, const ListedRow& row, ResultTreeControl& tree, Item folderItem) {
    return SyncChecks(current, rowCount, row, tree, folderItem, AtLocation(row, &FatTreeNode::firstCluster));
}

bool SyncNtfsChecks(NtfsTreeNode* current, int rowCount, const ListedRow& row, ResultTreeControl& tree,
                    Item folderItem) {
    return SyncChecks(current, rowCount, row, tree, folderItem, AtLocation(row, &NtfsTreeNode::recordNumber));
}

bool SyncCarvedChecks(CarvedFileNode* current, int rowCount, const ListedRow& row, ResultTreeControl& tree,
                      Item folderItem) {
    return SyncChecks(current, rowCount, row, tree, folderItem, [](const CarvedFileNode&) { return true; });
}

}  // namespace treesync
