/*
 * Keeps the tree as a flat list in which each entry names its parent. An item handle is its index
 * plus one, and 0 means both "no item" and the parent of top-level items. Removal only marks an
 * entry, so other handles stay valid, and lookups skip marked entries through live(). Children and
 * siblings are found by scanning the list in insertion order.
 */
#include "FakeResultTree.h"

#include <sstream>

using Item = FakeResultTree::Item;

Item FakeResultTree::rootItem() const { return childItem(0); }

Item FakeResultTree::parentItem(Item item) const { return live(item) ? items_[item - 1].parent : 0; }

std::string FakeResultTree::itemText(Item item) const { return live(item) ? items_[item - 1].text : std::string(); }

Item FakeResultTree::childItem(Item item) const {
    for (Item i = 1; i <= items_.size(); ++i) {
        if (live(i) && items_[i - 1].parent == item) return i;
    }
    return 0;
}

// Later siblings have higher handles because items are only appended. A removed item yields 0, so
// fetch the next sibling before deleting the current one.
Item FakeResultTree::nextSiblingItem(Item item) const {
    if (!live(item)) return 0;
    for (Item i = item + 1; i <= items_.size(); ++i) {
        if (live(i) && items_[i - 1].parent == items_[item - 1].parent) return i;
    }
    return 0;
}

// Unlike DeleteItem, this restarts the numbering: the next insert returns 1 again, so handles kept
// from before may name new items.
bool FakeResultTree::DeleteAllItems() {
    ++deleteAllCalls;
    items_.clear();
    return true;
}

Item FakeResultTree::InsertItem(std::string_view text, int image, int selectedImage, Item parent, Item after) {
    // Items keep their insertion order, so only "last" is understood here.
    if (after != kInsertLast) return 0;
    // Top-level items are stored with parent 0, which is what childItem(0) searches for.
    if (parent == kInsertAtRoot) parent = 0;
    if (parent != 0 && !live(parent)) return 0;
    // The check-box style gives every new item the unchecked box.
    items_.push_back({std::string(text), image, selectedImage, parent, StateImageBits(kStateUnchecked), false, false});
    return items_.size();
}

bool FakeResultTree::Expand(Item item, unsigned code) {
    if (!live(item) || code != kExpand) return false;
    items_[item - 1].expanded = true;
    return true;
}

unsigned FakeResultTree::GetItemState(Item item, unsigned mask) const {
    return live(item) ? items_[item - 1].state & mask : 0;
}

bool FakeResultTree::SetItemState(Item item, unsigned state, unsigned mask) {
    if (!live(item)) return false;
    // Only bits inside the mask change: state 0x13 with mask 0x0F and new state 0x02 becomes 0x12.
    items_[item - 1].state = (items_[item - 1].state & ~mask) | (state & mask);
    return true;
}

bool FakeResultTree::DeleteItem(Item item) {
    if (!live(item)) return false;
    removeChildren(item);
    items_[item - 1].removed = true;
    return true;
}

std::vector<Item> FakeResultTree::children(Item item) const {
    std::vector<Item> out;
    for (Item child = childItem(item); child != 0; child = nextSiblingItem(child)) out.push_back(child);
    return out;
}

Item FakeResultTree::belowRoot(const std::string& path) const {
    const std::string root = itemText(rootItem());
    return find(path.empty() ? root : root + "/" + path);
}

// Takes the first child with a matching text at each level and never goes back to try a later
// duplicate. A text that contains "/" cannot be found.
Item FakeResultTree::find(const std::string& path) const {
    Item current = 0;
    std::istringstream parts(path);
    for (std::string text; std::getline(parts, text, '/');) {
        Item match = 0;
        for (Item child : children(current)) {
            if (itemText(child) == text) {
                match = child;
                break;
            }
        }
        if (match == 0) return 0;
        current = match;
    }
    return current;
}

void FakeResultTree::removeChildren(Item item) {
    // children() returns a finished copy, so marking a child does not cut the walk short;
    // nextSiblingItem would return 0 for a marked one.
    for (Item child : children(item)) {
        removeChildren(child);
        items_[child - 1].removed = true;
    }
}

std::string FakeResultTree::outline(Item item, int depth) const {
    std::string text;
    for (Item child : children(item)) {
        text += std::string(static_cast<std::size_t>(depth) * 2, ' ') + itemText(child) + "\n";
        text += outline(child, depth + 1);
    }
    return text;
}
