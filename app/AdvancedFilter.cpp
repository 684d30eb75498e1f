#include "app/AdvancedFilter.h"

#include <string>

#include "platform/System.h"

namespace {

// A member names one extension whole: "doc" keeps no "docx", which a group
// of its own names.
bool MatchesMember(std::string_view member, std::string_view extension) {
    if (member.empty()) return false;
    return platform::CompareStringIgnoreCase(member, extension) == platform::kCstrEqual;
}

FilterDate DateOf(const DateTime6& t) { return {t[0], t[1], t[2]}; }
FilterDate DateOf(const Date3& t) { return {t[0], t[1], t[2]}; }

template <typename Node>
FilterFile FileOf(const Node& node) {
    return {node.extension, node.size, DateOf(node.created), DateOf(node.modified), DateOf(node.accessed)};
}

const FilterDate& DateOfKind(const AdvancedFilterSettings& settings, const FilterFile& file) {
    if (settings.dateKind == kDateKindCreated) return file.created;
    if (settings.dateKind == kDateKindModified) return file.modified;
    return file.accessed;
}

bool PassesSize(const AdvancedFilterSettings& settings, std::uint64_t size) {
    // The dialog's bounds are never negative; a negative one counts as 0.
    const auto bound = [](std::int64_t b) { return b < 0 ? std::uint64_t{0} : static_cast<std::uint64_t>(b); };
    return size > bound(settings.lowerSize) && size < bound(settings.upperSize);
}

bool PassesDate(const AdvancedFilterSettings& settings, const FilterFile& file) {
    const FilterDate& date = DateOfKind(settings, file);
    return IsOnOrBefore(settings.first, date) && IsOnOrBefore(date, settings.last);
}

template <typename Node, typename Lists>
std::vector<const Node*> Children(const Node& current, const AdvancedFilterSettings& settings, Lists lists,
                                  std::uint64_t* hidden) {
    std::vector<const Node*> kept;
    std::uint64_t left = 0;
    for (const Node* child = current.firstChild; child; child = child->next) {
        if (!lists(*child)) continue;
        if (settings.useFilter && !PassesAdvancedFilter(settings, FileOf(*child))) {
            ++left;
            continue;
        }
        kept.push_back(child);
    }
    if (hidden) *hidden = left;
    return kept;
}

}  // namespace

bool MatchesExtensionGroup(std::string_view group, std::string_view extension) {
    while (!group.empty()) {
        const std::size_t comma = group.find(',');
        std::string_view member = group.substr(0, comma);
        if (member.starts_with("*.")) member.remove_prefix(2);
        if (MatchesMember(member, extension)) return true;
        if (comma == std::string_view::npos) break;
        group.remove_prefix(comma + 1);
    }
    return false;
}

bool PassesAdvancedFilter(const AdvancedFilterSettings& settings, const FilterFile& file) {
    if (settings.bySize && PassesSize(settings, file.size)) return true;
    if (settings.byDate && PassesDate(settings, file)) return true;
    return settings.byName && MatchesExtensionGroup(settings.extensionGroup, file.extension);
}

std::vector<const FatTreeNode*> FilteredFatChildren(const FatTreeNode& current, const AdvancedFilterSettings& settings,
                                                    std::uint64_t* hidden) {
    return Children(
        current, settings, [](const FatTreeNode& child) { return child.attribute != kAttrFolder; }, hidden);
}

std::vector<const NtfsTreeNode*> FilteredNtfsChildren(const NtfsTreeNode& current,
                                                      const AdvancedFilterSettings& settings, std::uint64_t* hidden) {
    if (hidden) *hidden = 0;
    if (current.attribute != kAttrFolder && current.attribute != kAttrLostFiles) return {};
    return Children(
        current, settings,
        [](const NtfsTreeNode& child) { return child.attribute == kAttrFile && !child.name.empty(); }, hidden);
}
