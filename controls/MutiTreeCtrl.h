// CMutiTreeCtrl: the main window's folder tree of found results, with a
// tri-state check box before each item. It opens folders lazily and turns a
// click on a box into ticks in the engine's result trees. It never calls its
// owner: a click leaves a refresh request in the globals below, which the
// owner's timer serves.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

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
    // Runs `work`, which may change the boxes of many items, with the
    // tree's drawing held; then repaints what it changed.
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
    // The work of one click on the tree while its drawing is held (under
    // Wine every change of a shown item costs an invalidation and a
    // scroll-bar redraw, milliseconds apiece): the items whose box it
    // changed, repainted row by row afterwards, or the whole tree when items
    // came or went or more changed than the tree shows.
    struct HeldChanges {
        bool holding = false;
        bool whole = false;
        std::vector<HTREEITEM> changed;
    };
    static constexpr std::size_t kMaxRowsRepainted = 256;

    void ProcessHit(HTREEITEM item, bool onBox);
    // Items came, went, opened or closed: the held tree is repainted whole.
    void NoteLayoutChange();
    // Invalidates the rows of the held changes; false when the whole tree is
    // to be repainted.
    bool InvalidateHeldChanges();
    HeldChanges m_held;
};
