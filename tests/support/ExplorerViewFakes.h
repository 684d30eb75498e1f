// The explorer's folder tree and file list in memory, for native tests of the
// folder readers: every item and row is kept as the window's controls would
// keep them, and can be read back.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "engine/recovery/ExplorerViews.h"

namespace explorertest {

// Keeps a folder tree and a file list in plain vectors behind the view interfaces. A tree item's
// handle is its position in the item vector plus one, and 0 stands both for "no item" and for the
// top level. Parents and children refer to each other by handle, so inserting and deleting must
// update both sides. Deleting one item only marks its slot, which keeps the other handles valid;
// clearing the whole tree starts the numbering again at 1. List rows are addressed by their
// current position, so inserting a row shifts those below it.
struct FakeItem {
    std::string text;
    explorer::Images images{};
    explorer::Item parent = 0;
    explorer::NodeId node = 0;
    bool expanded = false;
    bool checked = false;
    bool deleted = false;
    std::vector<explorer::Item> children;
};

class FakeTree : public explorer::FolderTreeView {
public:
    bool DeleteAllItems() override {
        items_.clear();
        roots_.clear();
        return true;
    }
    explorer::Item InsertItem(std::string_view text, explorer::Images images, explorer::Item parent,
                              explorer::NodeId node) override {
        // A parent that was deleted or never handed out refuses the insert with 0, before anything
        // is stored.
        if (parent != 0 && !live(parent)) return 0;
        items_.push_back(FakeItem{std::string(text), images, parent, node, false, false, false, {}});
        // The size after the push is the new handle: the first item gets 1, which at() reads from
        // slot 0.
        explorer::Item item = items_.size();
        (parent == 0 ? roots_ : at(parent).children).push_back(item);
        return item;
    }
    bool DeleteItem(explorer::Item item) override {
        if (!live(item)) return false;
        // Walks a copy, because each recursive call erases the child from this item's own list:
        // with children 2 and 3, deleting 2 leaves only 3 in the original.
        for (explorer::Item child : std::vector<explorer::Item>(at(item).children)) DeleteItem(child);
        auto& siblings = at(item).parent == 0 ? roots_ : at(at(item).parent).children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), item), siblings.end());
        // The slot is never erased, as that would shift the handles of all later items.
        at(item).deleted = true;
        return true;
    }
    explorer::Item GetRootItem() const override { return roots_.empty() ? 0 : roots_.front(); }
    explorer::Item GetChildItem(explorer::Item item) const override {
        const auto& list = item == 0 ? roots_ : at(item).children;
        return live(item) || item == 0 ? (list.empty() ? 0 : list.front()) : 0;
    }
    explorer::Item GetNextSiblingItem(explorer::Item item) const override {
        if (!live(item)) return 0;
        const auto& siblings = at(item).parent == 0 ? roots_ : at(at(item).parent).children;
        auto it = std::find(siblings.begin(), siblings.end(), item);
        // The last sibling gives 0, which ends a caller's walk.
        return it == siblings.end() || it + 1 == siblings.end() ? 0 : *(it + 1);
    }
    explorer::Item GetParentItem(explorer::Item item) const override { return live(item) ? at(item).parent : 0; }
    std::string GetItemText(explorer::Item item) const override { return live(item) ? at(item).text : ""; }
    explorer::NodeId GetItemData(explorer::Item item) const override { return live(item) ? at(item).node : 0; }
    bool Expand(explorer::Item item) override {
        if (!live(item)) return false;
        at(item).expanded = true;
        return true;
    }
    void SetCheck(explorer::Item item, bool checked) override {
        if (live(item)) at(item).checked = checked;
    }
    void Invalidate() override { ++invalidations; }

    bool live(explorer::Item item) const { return item != 0 && item <= items_.size() && !items_[item - 1].deleted; }
    // Does not look at the deleted mark, so a deleted item's fields can still be read; a handle
    // past the end throws std::out_of_range.
    const FakeItem& at(explorer::Item item) const { return items_.at(item - 1); }
    FakeItem& at(explorer::Item item) { return items_.at(item - 1); }
    // The texts of an item's children, in order.
    std::vector<std::string> childTexts(explorer::Item item) const {
        std::vector<std::string> texts;
        for (explorer::Item child : (item == 0 ? roots_ : at(item).children)) texts.push_back(at(child).text);
        return texts;
    }
    // The child of `item` with `text`; 0 when none.
    explorer::Item childNamed(explorer::Item item, std::string_view text) const {
        // With duplicate texts the earliest inserted child wins.
        for (explorer::Item child : (item == 0 ? roots_ : at(item).children))
            if (at(child).text == text) return child;
        return 0;
    }

    int invalidations = 0;

private:
    std::vector<FakeItem> items_;
    // Handles of the top-level items not deleted, in insertion order.
    std::vector<explorer::Item> roots_;
};

class FakeList : public explorer::FileListView {
public:
    int GetItemCount() const override { return static_cast<int>(rows.size()); }
    bool DeleteAllItems() override {
        rows.clear();
        return true;
    }
    int InsertItem(int row, std::string_view text, int image) override {
        // A row equal to the count appends: with two rows, 0 to 2 are accepted and 3 gives -1.
        if (row < 0 || row > GetItemCount()) return -1;
        std::vector<std::string> cells(6);
        cells[0] = std::string(text);
        rows.insert(rows.begin() + row, cells);
        images.insert(images.begin() + row, image);
        return row;
    }
    bool SetItemText(int row, int column, std::string_view text) override {
        // The column limit matches the six cells InsertItem gives each row, so the row must be
        // inserted before its other columns are set.
        if (row < 0 || row >= GetItemCount() || column < 0 || column >= 6) return false;
        rows[row][column] = std::string(text);
        return true;
    }
    // The first column of every row, top to bottom.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& row : rows) out.push_back(row[0]);
        return out;
    }

    std::vector<std::vector<std::string>> rows;
    std::vector<int> images;
};

}  // namespace explorertest
