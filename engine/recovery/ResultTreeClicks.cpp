// What a click, Space or an expand does to the result tree control: the
// item path into the engine's result tree, the lazy opening of folders and
// the ticking of the engine's nodes. The window's control only hit-tests and
// hands the item over, so all of this runs without a window too.
#include <string>

#include "engine/recovery/FileRecovery.h"

std::string g_strRecoveryMode;

namespace {

using Item = TreeItemSource::Item;

enum class Road { None, Fat32, Fat16, Ntfs, Carved };

bool IsFat16Name(const std::string& fs) { return fs == "FAT16" || fs == "FAT"; }

// The result tree that the current mode and file system lead to.
Road CurrentRoad() {
    const std::string& mode = g_strRecoveryMode;
    if (mode == kModeDeepVolume || mode == kModeDeepDisk) return Road::Carved;
    if (mode != kModeFastScan && mode != kModeFullScan) return Road::None;
    const std::string fs = g_FileRecovery.GetFileSystemName();
    if (fs == "FAT32") return Road::Fat32;
    if (IsFat16Name(fs)) return Road::Fat16;
    if (fs == "NTFS") return Road::Ntfs;
    return Road::None;
}

// Makes the node behind the item path the engine's current one; true when
// it was found. `attribute` is the found FAT or NTFS node's.
bool FindCurrentNode(Road road, int& attribute) {
    attribute = 0;
    switch (road) {
        case Road::Fat32:
        case Road::Fat16: return g_FileRecovery.FindFatNode(attribute) == 0;
        case Road::Ntfs: return g_FileRecovery.FindNtfsNode(attribute) == 0;
        case Road::Carved: return g_FileRecovery.FindCarvedNode() == 0;
        case Road::None: break;
    }
    return false;
}

// Fast Scan reads a FAT folder only when it is opened: before a tick spreads
// below a folder, the folders under it that were never opened are read, so
// the tick reaches (and the selection counts) every file it stands for.
void ReadUnopenedFatFolders() {
    if (g_strRecoveryMode != kModeFastScan) return;
    FatTreeNode* folder = g_FileRecovery.GetFoundFatNode();
    if (folder && folder->attribute == kAttrFolder) g_FileRecovery.ReadFatSubtreeFastScan(folder);
}

// Newly read FAT nodes born ticked join the selection; folders are no files
// and add nothing.
void CountBornTicked(const FatTreeNode* folder) {
    for (const FatTreeNode* child = folder->firstChild; child; child = child->next) {
        if (child->attribute != kAttrFile || child->checked != 1) continue;
        ++g_nSelectedFiles;
        g_nSelectedBytes += static_cast<std::int64_t>(child->size);
    }
}

}  // namespace

Item ResultTreeControl::InsertFolderItem(Item parent, std::string_view name, bool deleted, bool checked) {
    const ItemImages images = deleted ? kDeletedFolderImages : kFolderImages;
    const Item folder = InsertItem(name, images.normal, images.selected, parent, kInsertLast);
    if (folder == 0) return 0;
    SetCheckIndex(folder, checked ? kStateChecked : kStateUnchecked);
    InsertItem(kPlaceholderText, kPlaceholderImages.normal, kPlaceholderImages.selected, folder, kInsertLast);
    return folder;
}

bool ResultTreeControl::HoldsPlaceholder(Item item) const {
    const Item first = childItem(item);
    return first != 0 && itemText(first) == kPlaceholderText;
}

void ResultTreeControl::DeletePlaceholder(Item item) {
    if (HoldsPlaceholder(item)) DeleteItem(childItem(item));
}

FileListRefresh ResultTreeControl::ProcessItemHit(Item item, bool onBox) {
    const int oldIndex = CheckIndex(item);
    if (BuildItemPath(item) != 2) return FileListRefresh::None;
    OpenFoundFolder(item, oldIndex);
    if (!onBox) return FileListRefresh::Shown;
    return ToggleBox(item, oldIndex) == kStateChecked ? FileListRefresh::Checked : FileListRefresh::Unchecked;
}

void ResultTreeControl::OpenFolderItem(Item item, Item currentItem) {
    if (!HoldsPlaceholder(item) || BuildItemPath(item) != 2) return;
    OpenFoundFolder(item, CheckIndex(item));
    // The file list still shows the folder of the last click, and its ticks
    // act on the engine's current node: give that node back.
    if (currentItem == 0 || currentItem == item || BuildItemPath(currentItem) != 2) return;
    int attribute = 0;
    FindCurrentNode(CurrentRoad(), attribute);
}

void ResultTreeControl::OpenFoundFolder(Item item, int oldIndex) {
    const Road road = CurrentRoad();
    int attribute = 0;
    if (!FindCurrentNode(road, attribute) || !HoldsPlaceholder(item)) return;
    const bool fastScan = g_strRecoveryMode == kModeFastScan;
    const std::uint8_t ticked = (oldIndex == kStatePartlyChecked || oldIndex == kStateChecked) ? 1 : 0;
    switch (road) {
        case Road::Fat32:
        case Road::Fat16:
            if (attribute != kAttrFolder) return;
            DeletePlaceholder(item);
            if (!fastScan) ExpandLostFatFolder(item, 0);
            else if (road == Road::Fat32) ReadFat32Folder(item, ticked);
            else ReadFat16Folder(item, ticked);
            return;
        case Road::Ntfs:
            DeletePlaceholder(item);
            if (fastScan) ExpandFolder(item, g_FileRecovery.IsFoundNtfsNodeChecked());
            else ExpandLostNtfsFolder(item, g_FileRecovery.IsFoundNtfsNodeChecked());
            return;
        case Road::Carved:
            // Carved folders hold files only; the file list shows them.
            DeletePlaceholder(item);
            return;
        case Road::None: return;
    }
}

int ResultTreeControl::ToggleBox(Item item, int oldIndex) {
    const int newIndex = oldIndex == kStateChecked ? kStateUnchecked : kStateChecked;
    SetCheckIndex(item, newIndex);
    const std::uint8_t check = newIndex == kStateChecked ? 1 : 0;
    const Road road = CurrentRoad();
    int attribute = 0;
    if (FindCurrentNode(road, attribute)) {
        if (road == Road::Fat32 || road == Road::Fat16) {
            if (check) ReadUnopenedFatFolders();
            g_FileRecovery.CheckFatSubtree(check, &g_nSelectedBytes, *this, item);
        } else if (road == Road::Ntfs) {
            g_FileRecovery.CheckNtfsSubtree(check, &g_nSelectedBytes, *this, item);
        } else {
            g_FileRecovery.CheckCarvedSubtree(check, &g_nSelectedBytes, *this, item);
        }
    }
    if (item == rootItem() && check == 0) {
        g_nSelectedFiles = 0;
        g_nSelectedBytes = 0;
    }
    return newIndex;
}

int ResultTreeControl::ApplyCheckCommand(Item hitItem, const CTreeCheckCommand& command) {
    const int index = command.bCheck ? kStateChecked : kStateUnchecked;
    if (hitItem == 0) return 1;
    if (command.strKind == kRowIsHitItem) {
        if (itemText(hitItem) == command.strName) SetCheckIndex(hitItem, index);
    } else if (command.strKind == kRowIsChild) {
        for (Item child = childItem(hitItem); child != 0; child = nextSiblingItem(child)) {
            if (itemText(child) == command.strName) SetCheckIndex(child, index);
        }
    }
    return 1;
}

int ResultTreeControl::ReadFat32Folder(Item item, std::uint8_t checked) { return ReadFatFolder(item, checked); }

int ResultTreeControl::ReadFat16Folder(Item item, std::uint8_t checked) { return ReadFatFolder(item, checked); }

// The engine reads the folder by the layout its boot-sector reader decoded,
// so the FAT32 and FAT16 roads meet here.
int ResultTreeControl::ReadFatFolder(Item item, std::uint8_t checked) {
    FatTreeNode* folder = g_FileRecovery.GetFoundFatNode();
    if (!folder) return 2;
    const bool unread = folder->firstChild == nullptr;
    std::uint64_t bornTicked = 0;
    const int result = g_FileRecovery.ReadFatFolderFastScan(folder, checked, bornTicked);
    if (unread && bornTicked > 0) CountBornTicked(folder);
    ExpandLostFatFolder(item, checked);
    return result;
}

void ResultTreeControl::InsertNtfsFolders(Item item, bool listedOnly) {
    const NtfsTreeNode* folder = g_FileRecovery.GetFoundNtfsNode();
    DeletePlaceholder(item);
    for (const NtfsTreeNode* child = folder ? folder->firstChild : nullptr; child; child = child->next) {
        const bool isFolder = child->attribute == kAttrFolder || child->attribute == kAttrLostFiles;
        if (!isFolder || child->indexLost != 0 || (listedOnly && child->listed != 1)) continue;
        InsertFolderItem(item, child->name, child->deleted == 1, child->checked != 0);
    }
}

int ResultTreeControl::ExpandFolder(Item item, std::uint8_t /*checked*/) {
    InsertNtfsFolders(item, true);
    return 2;
}

int ResultTreeControl::ExpandLostNtfsFolder(Item item, std::uint8_t /*checked*/) {
    InsertNtfsFolders(item, false);
    return 2;
}

int ResultTreeControl::ExpandLostFatFolder(Item item, std::uint8_t /*checked*/) {
    const FatTreeNode* folder = g_FileRecovery.GetFoundFatNode();
    DeletePlaceholder(item);
    for (const FatTreeNode* child = folder ? folder->firstChild : nullptr; child; child = child->next) {
        if (child->attribute != kAttrFolder || child->contentLost != 0) continue;
        InsertFolderItem(item, child->name, child->deleted == 1, child->checked != 0);
    }
    return 2;
}
