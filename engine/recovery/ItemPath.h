// Item paths: the texts from a tree control's root item down to one item,
// which the engine follows through a result tree to find the node behind it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What the engine needs of a tree control, so that it stays free of windows.
class TreeItemSource {
public:
    using Item = std::uintptr_t;  // an item handle; 0 is none
    virtual ~TreeItemSource() = default;
    virtual Item rootItem() const = 0;
    virtual Item parentItem(Item item) const = 0;
    virtual std::string itemText(Item item) const = 0;
};

// An item text longer than this is cut; a cut text matches no node.
inline constexpr std::size_t kPathComponentChars = 255;

// The texts of one item path, top-down: the root item first.
class ItemPath {
public:
    void clear() { components_.clear(); }
    // Adds a text one level higher than those already held.
    void prepend(std::string_view text);
    // Adds a text one level deeper.
    void append(std::string_view text);
    const std::vector<std::string>& components() const { return components_; }
    bool empty() const { return components_.empty(); }

private:
    std::vector<std::string> components_;
};

// Fills `path` with the texts from the tree's root item down to `item`;
// returns 2, or 99 when `item` is 0 (the path is emptied in both cases).
int BuildItemPathFrom(const TreeItemSource& tree, TreeItemSource::Item item, ItemPath& path);
