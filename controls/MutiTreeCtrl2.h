// CMutiTreeCtrl2: a check tree that keeps its tri-state boxes consistent by
// itself: a box clicked or toggled with Space gives its state to every
// descendant, and each ancestor shows whether its children agree.
#pragma once

#include "afx/Afx.h"
#include "controls/TriStateTree.h"

inline constexpr UINT kTreeStateImageMask = 0xF000;  // TVIS_STATEIMAGEMASK

class CMutiTreeCtrl2 : public CTreeCtrl {
public:
    ~CMutiTreeCtrl2() override = default;

    static int StateIndexOf(UINT state) { return static_cast<int>((state & kTreeStateImageMask) >> 12); }
    int GetStateIndex(HTREEITEM item) const { return StateIndexOf(GetItemState(item, kTreeStateImageMask)); }
    // Sets the item's state; a state with a box then goes down (when asked)
    // and up through the ancestors. Answers the tree's own result.
    BOOL SetCheckState(HTREEITEM item, UINT state, UINT mask, BOOL downwards);
    void SetChildrenState(HTREEITEM item, int index);
    void UpdateParentState(HTREEITEM item, int index);
    UINT GetHitFlags() const { return m_uHitFlags; }

protected:
    void OnLButtonDown(UINT flags, CPoint point);
    void OnClick(NMHDR* hdr, LRESULT* result);
    void OnTvnKeyDown(NMHDR* hdr, LRESULT* result);
    void OnKeyDown(UINT key, UINT repeat, UINT flags);
    DECLARE_MESSAGE_MAP()

private:
    void Toggle(HTREEITEM item);
    UINT m_uHitFlags = 0;
};
