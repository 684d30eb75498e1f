/*
 * Reads a FAT folder for the explorer with live files kept and no size range or filter applied,
 * then shows its sub-folders as tree items. The second step sees only the children the first has
 * already linked below the folder.
 */
#include "engine/recovery/FatExplorerFolders.h"

#include "engine/recovery/FatFolderReader.h"

std::size_t ReadExplorerFolder(FatVolumeReader& reader, FatTreeNode* folder, bool root, std::uint8_t checked) {
    FatListingRules rules;
    rules.liveFiles = true;
    rules.checked = checked;
    return ListFatFolder(reader, folder, root, rules);
}

void AddExplorerFolderItems(explorer::FolderTreeView& tree, explorer::Item parent, const FatTreeNode* folder,
                            explorer::Images placeholder, std::optional<bool> checked) {
    for (const FatTreeNode* child = folder->firstChild; child; child = child->next) {
        if (child->attribute != kAttrFolder || child->contentLost) continue;
        const explorer::Images images = child->deleted ? explorer::kDeletedFolderImages : explorer::kFolderImages;
        const explorer::Item item = tree.InsertItem(child->name, images, parent, explorer::IdOf(child));
        // Without an item there is nothing to hold the placeholder: a parent of 0 would put it at
        // the top level.
        if (item == 0) continue;
        if (checked) tree.SetCheck(item, *checked);
        tree.InsertItem(explorer::kPlaceholderText, placeholder, item, 0);
    }
}
