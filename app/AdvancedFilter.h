// The Filter command without a window: which files of the listed folder the
// advanced filter keeps.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "dialogs/FilterSettings.h"
#include "engine/recovery/ResultNodes.h"

// What the filter looks at of one file.
struct FilterFile {
    std::string_view extension;
    std::uint64_t size = 0;
    FilterDate created;
    FilterDate modified;
    FilterDate accessed;
};

// True when one of the group's members (the extensions after "*.",
// separated by commas) is `extension` whole, without regard to case: "doc"
// keeps no "docx".
bool MatchesExtensionGroup(std::string_view group, std::string_view extension);

// A file passes when at least one ticked criterion holds: the size lies
// strictly between the two bounds; the date of the chosen kind lies in the
// range, both days included; the extension matches the group. With no
// criterion ticked nothing passes.
bool PassesAdvancedFilter(const AdvancedFilterSettings& settings, const FilterFile& file);

// The children of the listed folder that the Filter command lists, in
// child-list order. "Do not use filter" keeps every file. FAT: every child
// that is not a folder. NTFS: only below a folder or "Lost Files", files
// with a name. `hidden`, when given, receives how many such files the
// filter kept out.
std::vector<const FatTreeNode*> FilteredFatChildren(const FatTreeNode& current, const AdvancedFilterSettings& settings,
                                                    std::uint64_t* hidden = nullptr);
std::vector<const NtfsTreeNode*> FilteredNtfsChildren(const NtfsTreeNode& current,
                                                      const AdvancedFilterSettings& settings,
                                                      std::uint64_t* hidden = nullptr);
