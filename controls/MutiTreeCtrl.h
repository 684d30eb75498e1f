// CMutiTreeCtrl: the main window's folder tree of found results, with a
// tri-state check box before each item. It opens folders lazily and turns a
// click on a box into ticks in the engine's result trees. It never calls its
// owner: a click leaves a refresh request in the globals below, which the
// owner's timer serves.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "afx/Afx.h"
#include "controls/BusyWork.h"
#include "engine/recovery/ResultTreeControl.h"

// The item under the last left-button click (null for empty space).
extern HTREEITEM g_hTreeHitItem;
// Set when a click on an item was processed; the owner's timer clears it.
extern BYTE g_bFileListRefresh;
// What that click did: 1 ticked the item, 2 unticked it, 3 only showed it.
extern int g_nFileListRefreshKind;

class CMutiTreeCtrl : public CTreeCtrl, public ResultTreeControl {
public:
    CMutiTreeCtrl() = default;
    ~CMutiTreeCtrl() override;

    static Item ToItem(HTREEITEM item) { return reinterpret_cast<Item>(item); }
    static HTREEITEM ToHandle(Item item) { return reinterpret_cast<HTREEITEM>(item); }

    // The window's own item calls stay at hand beside the engine's.
    using CTreeCtrl::DeleteItem;
    using CTreeCtrl::Expand;
    using CTreeCtrl::GetItemState;
    using CTreeCtrl::InsertItem;
    using CTreeCtrl::SetItemState;

    // What the engine reads and calls.
    Item rootItem() const override { return ToItem(GetRootItem()); }
    Item parentItem(Item item) const override { return ToItem(GetParentItem(ToHandle(item))); }
    std::string itemText(Item item) const override;
    Item childItem(Item item) const override { return ToItem(GetChildItem(ToHandle(item))); }
    Item nextSiblingItem(Item item) const override { return ToItem(GetNextSiblingItem(ToHandle(item))); }
    bool DeleteAllItems() override;
    Item InsertItem(std::string_view text, int image, int selectedImage, Item parent, Item after) override;
    bool Expand(Item item, unsigned code) override;
    void Invalidate() override { CWnd::Invalidate(); }
    unsigned GetItemState(Item item, unsigned mask) const override;
    bool SetItemState(Item item, unsigned state, unsigned mask) override;
    bool DeleteItem(Item item) override;

    // The owner's timer carries a tick made in the file list back here, for
    // the item of the last click.
    int ApplyCheckCommand(const CTreeCheckCommand& command);
    // Runs `work`, which may change the boxes of many items; once it has
    // changed more than a few, the tree's drawing is held until it ends.
    void HoldDrawingDuring(const std::function<void()>& work);

    // Hit-test flags of the last left-button click.
    UINT m_uHitFlags = 0;

protected:
    void OnLButtonDown(UINT flags, CPoint point);
    void OnLButtonDblClk(UINT flags, CPoint point);
    BOOL OnClick(NMHDR* header, LRESULT* result);
    void OnTvnKeyDown(NMHDR* header, LRESULT* result);
    BOOL OnItemExpanding(NMHDR* header, LRESULT* result);
    BOOL OnSelChanged(NMHDR* header, LRESULT* result);
    void OnKeyDown(UINT key, UINT repeat, UINT flags);
    DECLARE_MESSAGE_MAP()

private:
    // The work of one click on the tree while it runs: how many items it has
    // changed so far and, once that passes a few, the held drawing (a few
    // rows repaint cheaper one by one than the whole tree, many do not).
    struct HeldChanges {
        bool holding = false;
        int changes = 0;
        std::optional<RedrawPause> pause;
    };
    static constexpr int kChangesRepaintedOneByOne = 8;

    void ProcessHit(HTREEITEM item, bool onBox);
    // Counts one change of an item; holds the drawing once they are many.
    void NoteChange();
    HeldChanges m_held;
};
