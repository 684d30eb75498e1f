// What the engine calls on the main window's tri-state result tree: the item
// reads of TreeItemSource, the calls that insert, delete, open and repaint
// items, and the item state that carries the check box. The window's tree
// control implements the primitives; the check-box spreading and the item
// path are built here on top of them, so every control behaves alike.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/ItemPath.h"

// Check-box states are state images: the index sits in bits 12 to 15 of the
// item state.
inline constexpr unsigned kStateImageMask = 0xF000;
inline constexpr unsigned kStateImageShift = 12;
inline constexpr int kStateUnchecked = 1;
inline constexpr int kStatePartlyChecked = 2;
inline constexpr int kStateChecked = 3;

constexpr unsigned StateImageBits(int index) { return static_cast<unsigned>(index) << kStateImageShift; }

// The only child of a folder item whose contents are not in the control yet;
// the control swaps it for the folder's children when the item is opened.
inline constexpr std::string_view kPlaceholderText = "?_?_?_?_?_?_?_?_?_?_?_?_?_?_?_?_?";

// Images of the control's image list, as normal / selected pairs.
struct ItemImages {
    int normal;
    int selected;
};
inline constexpr ItemImages kFolderImages{1, 4};  // the root item and every folder
inline constexpr ItemImages kDeletedFolderImages{2, 5};
inline constexpr ItemImages kPlaceholderImages{2, 2};
inline constexpr ItemImages kDeletedFileImages{6, 6};

class ResultTreeControl : public TreeItemSource {
public:
    // Where an item goes, as the tree control's own insert understands it.
    static constexpr Item kInsertAtRoot = static_cast<Item>(-0x10000);
    static constexpr Item kInsertLast = static_cast<Item>(-0xFFFE);
    // The tree control's code for opening an item.
    static constexpr unsigned kExpand = 2;

    // The first child of `item` and the sibling after it; 0 when none.
    virtual Item childItem(Item item) const = 0;
    virtual Item nextSiblingItem(Item item) const = 0;

    virtual bool DeleteAllItems() = 0;
    // The new item, or 0 when it could not be inserted.
    virtual Item InsertItem(std::string_view text, int image, int selectedImage, Item parent, Item after) = 0;
    virtual bool Expand(Item item, unsigned code) = 0;
    virtual void Invalidate() = 0;
    virtual unsigned GetItemState(Item item, unsigned mask) const = 0;
    virtual bool SetItemState(Item item, unsigned state, unsigned mask) = 0;

    // Gives the descendants of `item` the state image index of `state`: a
    // first child always, a later child only when it already shows a box;
    // the walk goes on below every child either way. Returns 1.
    int SetCheckRecursive(Item item, unsigned state, unsigned mask);

    // Refills the engine's item path from `item` up to the root item; 2, or
    // 99 when `item` is 0.
    int BuildItemPath(Item item);
};
