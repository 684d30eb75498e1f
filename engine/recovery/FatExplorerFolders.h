// The partition explorer's reading of FAT folders: every entry, live and
// deleted, becomes a node (so the user sees what the partition holds before
// restoring it), and the folders among them become items of its folder tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "engine/recovery/ExplorerViews.h"
#include "engine/recovery/FatVolumeReader.h"
#include "engine/recovery/ResultNodes.h"

// A label node holds at most this many characters of the partition's label.
inline constexpr std::size_t kExplorerLabelChars = 259;

// Hangs the entries of `folder` (the volume's root folder when `root`) below
// it, each new node taking `checked`. A folder that already has children, or
// whose first cluster no longer begins with its "." and ".." entries, stays as
// it is. Returns the number of nodes added.
std::size_t ReadExplorerFolder(FatVolumeReader& reader, FatTreeNode* folder, bool root, std::uint8_t checked);

// Adds an item below `parent` for every sub-folder of `folder` whose first
// cluster still holds it, each with one placeholder child (`placeholder`
// images); with `checked` given, each new item's check box is set to it.
void AddExplorerFolderItems(explorer::FolderTreeView& tree, explorer::Item parent, const FatTreeNode* folder,
                            explorer::Images placeholder, std::optional<bool> checked = std::nullopt);
