// What the engine calls on the main window's tri-state result tree: the item
// reads of TreeItemSource, the calls that insert, delete, open and repaint
// items, and the item state that carries the check box. The window's tree
// control implements the primitives; the check-box spreading and the item
// path are built here on top of them, so every control behaves alike.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/recovery/CheckBoxStates.h"
#include "engine/recovery/ItemPath.h"

// Check-box states are state images: the index sits in bits 12 to 15 of the
// item state.
inline constexpr unsigned kStateImageMask = 0xF000;
inline constexpr unsigned kStateImageShift = 12;
inline constexpr int kStatePartlyChecked = 2;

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

// Which engine routines list, open, tick and save: "korvane" after Fast Scan,
// "lost partition recovery" after Full Scan, "deep volume recovery" and
// "deep disk recovery" after the deep scans. Main thread only.
extern std::string g_strRecoveryMode;
inline constexpr std::string_view kModeFastScan = "korvane";
inline constexpr std::string_view kModeFullScan = "lost partition recovery";
inline constexpr std::string_view kModeDeepVolume = "deep volume recovery";
inline constexpr std::string_view kModeDeepDisk = "deep disk recovery";

// A tick or untick made in the file list, carried back into the tree: kind
// "_a__" is the tree's hit item itself, "_b__" a child of it with that text.
struct CTreeCheckCommand {
    std::uint8_t bCheck = 0;
    std::string strKind;
    std::string strName;
};
inline constexpr std::string_view kRowIsHitItem = "_a__";
inline constexpr std::string_view kRowIsChild = "_b__";

// What a click on an item asks of the main window's file list.
enum class FileListRefresh { None = 0, Checked = 1, Unchecked = 2, Shown = 3 };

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
    virtual bool DeleteItem(Item item) = 0;

    // The check-box index of an item (0 no box).
    int CheckIndex(Item item) const {
        return static_cast<int>(GetItemState(item, kStateImageMask) >> kStateImageShift);
    }
    void SetCheckIndex(Item item, int index) { SetItemState(item, StateImageBits(index), kStateImageMask); }

    // A folder item at the end of `parent`'s children, with its box and the
    // placeholder child that lets it be opened later; 0 when not inserted.
    Item InsertFolderItem(Item parent, std::string_view name, bool deleted, bool checked);

    // Gives the descendants of `item` the state image index of `state`: a
    // first child always, a later child only when it already shows a box;
    // the walk goes on below every child either way. Returns 1.
    int SetCheckRecursive(Item item, unsigned state, unsigned mask);

    // Refills the engine's item path from `item` up to the root item; 2, or
    // 99 when `item` is 0.
    int BuildItemPath(Item item);

    // ---- Clicks, keys and opening (ResultTreeClicks.cpp) ----
    // A click on an item's icon, label, expand button or (onBox) check box,
    // or Space on the selected item, which counts as a click on its box:
    // follows the item into the engine's result tree, opens the folder when
    // it still holds its placeholder, toggles the box and ticks the engine's
    // nodes. Returns what the file list has to show, None when the item
    // leads nowhere.
    FileListRefresh ProcessItemHit(Item item, bool onBox);
    // Opens a folder item that still holds its placeholder when it is
    // expanded without a click (the keyboard): its sub-folders replace the
    // placeholder, and the engine's current node is then again the one of
    // `currentItem` (the item of the last click, 0 for none).
    void OpenFolderItem(Item item, Item currentItem);
    // Sets the boxes of the hit item or of its children named in `command`;
    // nothing else changes. Returns 1.
    int ApplyCheckCommand(Item hitItem, const CTreeCheckCommand& command);

    // Below a folder item, the sub-folders of the engine's current node. The
    // readers first read the folder from the FAT volume (Fast Scan); the
    // expanders take the nodes already in the engine. Each returns 2 (the
    // readers 0 when nothing could be read). `checked`: new FAT nodes are
    // born ticked.
    int ReadFat32Folder(Item item, std::uint8_t checked);
    int ReadFat16Folder(Item item, std::uint8_t checked);
    int ExpandFolder(Item item, std::uint8_t checked);
    int ExpandLostNtfsFolder(Item item, std::uint8_t checked);
    int ExpandLostFatFolder(Item item, std::uint8_t checked);

private:
    bool HoldsPlaceholder(Item item) const;
    void DeletePlaceholder(Item item);
    int ReadFatFolder(Item item, std::uint8_t checked);
    void InsertNtfsFolders(Item item, bool listedOnly);
    void OpenFoundFolder(Item item, int oldIndex);
    int ToggleBox(Item item, int oldIndex);
};
