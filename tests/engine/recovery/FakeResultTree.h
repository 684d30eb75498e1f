// A result tree control without a window: items in memory, with the texts,
// images, check-box states and calls that a test looks at.
#pragma once

#include <string>
#include <vector>

#include "engine/recovery/ResultTreeControl.h"

// The text of a placeholder child as the outline shows it.
inline const std::string kPlaceholder(kPlaceholderText);

class FakeResultTree : public ResultTreeControl {
public:
    struct Entry {
        std::string text;
        int image = 0;
        int selectedImage = 0;
        Item parent = 0;
        unsigned state = 0;
        bool expanded = false;
        bool removed = false;
    };

    Item rootItem() const override;
    Item parentItem(Item item) const override;
    std::string itemText(Item item) const override;
    Item childItem(Item item) const override;
    Item nextSiblingItem(Item item) const override;

    bool DeleteAllItems() override;
    Item InsertItem(std::string_view text, int image, int selectedImage, Item parent, Item after) override;
    bool Expand(Item item, unsigned code) override;
    void Invalidate() override { ++invalidated; }
    unsigned GetItemState(Item item, unsigned mask) const override;
    bool SetItemState(Item item, unsigned state, unsigned mask) override;
    bool DeleteItem(Item item) override;

    // Test side: the entry of an item, its children, an item by path of
    // texts ("root/Three"), the check-box index, and removing an item's
    // children as the control does when it opens a folder.
    const Entry& entry(Item item) const { return items_.at(item - 1); }
    std::vector<Item> children(Item item) const;
    Item find(const std::string& path) const;
    // The item at `path` below the root item ("Nest/Inner"); "" the root item.
    Item belowRoot(const std::string& path) const;
    int checkState(Item item) const { return static_cast<int>(entry(item).state >> kStateImageShift); }
    void removeChildren(Item item);
    // Every item below `item` as "text" lines, depth first, indented by level.
    std::string outline(Item item, int depth = 0) const;

    int invalidated = 0;
    int deleteAllCalls = 0;

private:
    bool live(Item item) const { return item >= 1 && item <= items_.size() && !items_[item - 1].removed; }
    std::vector<Entry> items_;
};
