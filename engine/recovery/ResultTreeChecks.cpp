// Ticking and unticking in the result trees: the checked flags of the nodes,
// the count and byte total of the ticked files, and the check boxes of the
// clicked item, its descendant items and its ancestor items.
#include <limits>

#include "engine/recovery/FileRecovery.h"
#include "engine/recovery/NodeStack.h"

std::int64_t g_nSelectedFiles = 0;
std::int64_t g_nSelectedBytes = 0;

namespace {

using Item = TreeItemSource::Item;

std::uint8_t AsFlag(std::uint8_t check) { return check ? 1 : 0; }

template <typename Node>
bool NoChildChecked(const Node* folder) {
    if (!folder) return true;
    for (const Node* child = folder->firstChild; child; child = child->next) {
        if (child->checked == 1) return false;
    }
    return true;
}

// A size read from a disk may be anything up to 2^64 - 1: the total stops at
// the largest signed value instead of wrapping.
void AddBytes(std::int64_t& total, std::uint64_t size) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    const std::uint64_t room = total < 0 ? static_cast<std::uint64_t>(kMax) : static_cast<std::uint64_t>(kMax - total);
    total = size >= room ? kMax : total + static_cast<std::int64_t>(size);
}

// One file whose checked flag turns into `check`. The count never goes below
// 0, the byte total is 0 whenever the count is, and a size larger than the
// total leaves the total as it is.
void CountFile(std::uint8_t check, std::uint64_t size, std::int64_t* selectedBytes) {
    if (check) {
        ++g_nSelectedFiles;
    } else if (g_nSelectedFiles > 0) {
        --g_nSelectedFiles;
    }
    if (!selectedBytes) return;
    if (g_nSelectedFiles <= 0) {
        *selectedBytes = 0;
        return;
    }
    if (check) {
        AddBytes(*selectedBytes, size);
    } else if (*selectedBytes >= 0 && static_cast<std::uint64_t>(*selectedBytes) >= size) {
        *selectedBytes -= static_cast<std::int64_t>(size);
    }
}

template <typename Node>
bool SiblingDiffers(const Node* node, std::uint8_t check) {
    for (const Node* s = node->previous; s; s = s->previous) {
        if (s->checked != check) return true;
    }
    for (const Node* s = node->next; s; s = s->next) {
        if (s->checked != check) return true;
    }
    return false;
}

// The check boxes: the clicked item and all below it take the new state; each
// ancestor item is partly checked when a node on its level differs from the
// new value, or when an item below it already is.
template <typename Node>
void SetItemBoxes(ResultTreeControl& tree, Item item, const Node* found, std::uint8_t check) {
    if (item == 0) return;
    const unsigned bits = StateImageBits(check ? kStateChecked : kStateUnchecked);
    tree.SetItemState(item, bits, kStateImageMask);
    tree.SetCheckRecursive(item, bits, kStateImageMask);
    int state = kStateUnchecked;
    Item current = tree.parentItem(item);
    for (const Node* level = found; level && current != 0; level = level->parent) {
        if (state != kStatePartlyChecked) {
            state = SiblingDiffers(level, check) ? kStatePartlyChecked : (check ? kStateChecked : kStateUnchecked);
        }
        tree.SetItemState(current, StateImageBits(state), kStateImageMask);
        current = tree.parentItem(current);
    }
}

// The shared part of the three check routines, once the found node is known
// to be a folder.
template <typename Node>
void CheckFolder(Node* found, std::uint8_t check, std::int64_t* selectedBytes, ResultTreeControl& tree, Item item) {
    WalkTree(found->firstChild, [&](Node* node) {
        if (node->checked == check) return true;
        if (node->attribute == kAttrFile) CountFile(check, node->size, selectedBytes);
        node->checked = check;
        return true;
    });
    // A folder stays checked while one of its children still is.
    for (Node* node = found; node; node = node->parent) {
        node->checked = check ? 1 : (NoChildChecked(node) ? 0 : 1);
    }
    SetItemBoxes(tree, item, found, check);
}

template <typename Node>
bool IsFolderOrLostFiles(const Node* node) {
    return node->attribute == kAttrFolder || node->attribute == kAttrLostFiles;
}

// The NTFS and carved routines: the found node takes the value whatever it is;
// only a folder spreads it.
template <typename Node>
int CheckNodeAndSubtree(Node* found, std::uint8_t check, std::int64_t* selectedBytes, ResultTreeControl& tree,
                        Item item) {
    if (!found) return 0;
    found->checked = check;
    if (IsFolderOrLostFiles(found)) CheckFolder(found, check, selectedBytes, tree, item);
    return 2;
}

}  // namespace

bool CFileRecovery::AllFatChildrenUnchecked(const FatTreeNode* folder) { return NoChildChecked(folder); }
bool CFileRecovery::AllNtfsChildrenUnchecked(const NtfsTreeNode* folder) { return NoChildChecked(folder); }
bool CFileRecovery::AllCarvedChildrenUnchecked(const CarvedFileNode* folder) { return NoChildChecked(folder); }

int CFileRecovery::CheckFatSubtree(std::uint8_t check, std::int64_t* selectedBytes, ResultTreeControl& tree,
                                   TreeItemSource::Item item) {
    FatTreeNode* found = m_pFoundFatNode;
    if (!found) return 0;
    // A FAT file item changes nothing: files are ticked in the file list.
    if (found->attribute == kAttrFolder) CheckFolder(found, AsFlag(check), selectedBytes, tree, item);
    return 2;
}

int CFileRecovery::CheckNtfsSubtree(std::uint8_t check, std::int64_t* selectedBytes, ResultTreeControl& tree,
                                    TreeItemSource::Item item) {
    return CheckNodeAndSubtree(m_pFoundNtfsNode, AsFlag(check), selectedBytes, tree, item);
}

int CFileRecovery::CheckCarvedSubtree(std::uint8_t check, std::int64_t* selectedBytes, ResultTreeControl& tree,
                                      TreeItemSource::Item item) {
    return CheckNodeAndSubtree(m_pFoundCarvedNode, AsFlag(check), selectedBytes, tree, item);
}
