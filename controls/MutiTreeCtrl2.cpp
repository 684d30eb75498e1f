#include "controls/MutiTreeCtrl2.h"

namespace {

// The tree control seen through the tri-state rules.
class TreeCtrlAccess : public TriStateTreeAccess {
public:
    explicit TreeCtrlAccess(CMutiTreeCtrl2& tree) : m_tree(tree) {}
    TreeNodeId Parent(TreeNodeId i) const override { return Id(m_tree.GetParentItem(Item(i))); }
    TreeNodeId FirstChild(TreeNodeId i) const override { return Id(m_tree.GetChildItem(Item(i))); }
    TreeNodeId NextSibling(TreeNodeId i) const override { return Id(m_tree.GetNextSiblingItem(Item(i))); }
    TreeNodeId PrevSibling(TreeNodeId i) const override { return Id(m_tree.GetPrevSiblingItem(Item(i))); }
    int StateIndex(TreeNodeId i) const override { return m_tree.GetStateIndex(Item(i)); }
    void SetStateIndex(TreeNodeId i, int index) override {
        m_tree.CTreeCtrl::SetItemState(Item(i), INDEXTOSTATEIMAGEMASK(index), kTreeStateImageMask);
    }
    static TreeNodeId Id(HTREEITEM item) { return reinterpret_cast<TreeNodeId>(item); }
    static HTREEITEM Item(TreeNodeId id) { return reinterpret_cast<HTREEITEM>(id); }

private:
    CMutiTreeCtrl2& m_tree;
};

}  // namespace

BEGIN_MESSAGE_MAP(CMutiTreeCtrl2, CTreeCtrl)
    ON_WM_LBUTTONDOWN()
    ON_NOTIFY_REFLECT(NM_CLICK, OnClick)
    ON_NOTIFY_REFLECT(TVN_KEYDOWN, OnTvnKeyDown)
    ON_WM_KEYDOWN()
END_MESSAGE_MAP()

BOOL CMutiTreeCtrl2::SetCheckState(HTREEITEM item, UINT state, UINT mask, BOOL downwards) {
    const BOOL result = SetItemState(item, state, mask);
    const int index = StateIndexOf(state);
    if (index == kStateNoBox) return result;
    TreeCtrlAccess access(*this);
    if (downwards) ::SetChildrenState(access, TreeCtrlAccess::Id(item), index);
    ::UpdateParentState(access, TreeCtrlAccess::Id(item), index);
    return result;
}

void CMutiTreeCtrl2::SetChildrenState(HTREEITEM item, int index) {
    TreeCtrlAccess access(*this);
    ::SetChildrenState(access, TreeCtrlAccess::Id(item), index);
}

void CMutiTreeCtrl2::UpdateParentState(HTREEITEM item, int index) {
    TreeCtrlAccess access(*this);
    ::UpdateParentState(access, TreeCtrlAccess::Id(item), index);
}

void CMutiTreeCtrl2::Toggle(HTREEITEM item) {
    const int index = ToggledStateIndex(GetStateIndex(item));
    SetCheckState(item, INDEXTOSTATEIMAGEMASK(index), kTreeStateImageMask, TRUE);
}

void CMutiTreeCtrl2::OnLButtonDown(UINT flags, CPoint point) {
    const HTREEITEM item = HitTest(point, &m_uHitFlags);
    if (item && (m_uHitFlags & TVHT_ONITEMSTATEICON)) Toggle(item);
    CTreeCtrl::OnLButtonDown(flags, point);
}

void CMutiTreeCtrl2::OnClick(NMHDR*, LRESULT* result) {
    // The tree's own toggling would undo the one made on the press.
    *result = (m_uHitFlags & TVHT_ONITEMSTATEICON) ? 1 : 0;
}

void CMutiTreeCtrl2::OnTvnKeyDown(NMHDR*, LRESULT* result) { *result = 0; }

void CMutiTreeCtrl2::OnKeyDown(UINT key, UINT repeat, UINT flags) {
    if (key != VK_SPACE) {
        CTreeCtrl::OnKeyDown(key, repeat, flags);
        return;
    }
    const HTREEITEM item = GetSelectedItem();
    if (item && GetStateIndex(item) != kStateNoBox) Toggle(item);
}
