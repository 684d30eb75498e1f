#include "controls/MutiTreeCtrl.h"

#include <string>

#include "afx/AfxShowNow.h"

HTREEITEM g_hTreeHitItem = nullptr;
BYTE g_bFileListRefresh = 0;
int g_nFileListRefreshKind = 0;

namespace {

constexpr UINT kHitShowsItem = TVHT_ONITEMICON | TVHT_ONITEMLABEL | TVHT_ONITEMBUTTON;

}  // namespace

BEGIN_MESSAGE_MAP(CMutiTreeCtrl, CTreeCtrl)
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONDBLCLK()
    ON_NOTIFY_REFLECT_EX(NM_CLICK, OnClick)
    ON_NOTIFY_REFLECT(TVN_KEYDOWN, OnTvnKeyDown)
    ON_NOTIFY_REFLECT_EX(TVN_ITEMEXPANDINGA, OnItemExpanding)
    ON_NOTIFY_REFLECT_EX(TVN_ITEMEXPANDINGW, OnItemExpanding)
    ON_NOTIFY_REFLECT_EX(TVN_SELCHANGEDA, OnSelChanged)
    ON_NOTIFY_REFLECT_EX(TVN_SELCHANGEDW, OnSelChanged)
    ON_WM_KEYDOWN()
END_MESSAGE_MAP()

CMutiTreeCtrl::~CMutiTreeCtrl() = default;

std::string CMutiTreeCtrl::itemText(Item item) const {
    if (item == 0) return {};
    return std::string(static_cast<const char*>(GetItemText(ToHandle(item))));
}

CMutiTreeCtrl::Item CMutiTreeCtrl::InsertItem(std::string_view text, int image, int selectedImage, Item parent,
                                              Item after) {
    NoteLayoutChange();
    const std::string zeroEnded(text);
    return ToItem(CTreeCtrl::InsertItem(zeroEnded.c_str(), image, selectedImage, ToHandle(parent), ToHandle(after)));
}

bool CMutiTreeCtrl::Expand(Item item, unsigned code) {
    NoteLayoutChange();
    return CTreeCtrl::Expand(ToHandle(item), code) != FALSE;
}

bool CMutiTreeCtrl::DeleteItem(Item item) {
    NoteLayoutChange();
    return CTreeCtrl::DeleteItem(ToHandle(item)) != FALSE;
}

bool CMutiTreeCtrl::DeleteAllItems() {
    NoteLayoutChange();
    return CTreeCtrl::DeleteAllItems() != FALSE;
}

unsigned CMutiTreeCtrl::GetItemState(Item item, unsigned mask) const {
    return CTreeCtrl::GetItemState(ToHandle(item), mask);
}

bool CMutiTreeCtrl::SetItemState(Item item, unsigned state, unsigned mask) {
    const HTREEITEM handle = ToHandle(item);
    if (m_held.holding && !m_held.whole && ((CTreeCtrl::GetItemState(handle, mask) ^ state) & mask) != 0) {
        m_held.whole = m_held.changed.size() == kMaxRowsRepainted;
        if (!m_held.whole) m_held.changed.push_back(handle);
    }
    return CTreeCtrl::SetItemState(handle, state, mask) != FALSE;
}

void CMutiTreeCtrl::NoteLayoutChange() {
    if (m_held.holding) m_held.whole = true;
}

void CMutiTreeCtrl::HoldDrawingDuring(const std::function<void()>& work) {
    if (m_held.holding) {
        work();
        return;
    }
    m_held.holding = true;
    {
        const RedrawPause pause(*this, [this] { return InvalidateHeldChanges(); });
        work();
    }
    m_held = HeldChanges{};
}

bool CMutiTreeCtrl::InvalidateHeldChanges() {
    if (m_held.whole || m_held.changed.size() > GetVisibleCount()) return false;
    for (const HTREEITEM item : m_held.changed) {
        CRect row;
        // Only the rows in view have a rectangle.
        if (GetItemRect(item, &row, FALSE)) InvalidateRect(&row, TRUE);
    }
    return true;
}

int CMutiTreeCtrl::ApplyCheckCommand(const CTreeCheckCommand& command) {
    return ResultTreeControl::ApplyCheckCommand(ToItem(g_hTreeHitItem), command);
}

void CMutiTreeCtrl::ProcessHit(HTREEITEM item, bool onBox) {
    ::SetCursor(::LoadCursor(nullptr, IDC_WAIT));
    FileListRefresh kind = FileListRefresh::None;
    // A tick or an opening may change the boxes of thousands of items.
    HoldDrawingDuring([&] { kind = ProcessItemHit(ToItem(item), onBox); });
    // The cursor the pointer's place asks for, not a plain arrow.
    AfxRestoreCursor();
    DropPendingPresses();
    if (kind == FileListRefresh::None) return;
    g_nFileListRefreshKind = static_cast<int>(kind);
    g_bFileListRefresh = 1;
    if (CWnd* parent = GetParent()) parent->UpdateWindow();
}

void CMutiTreeCtrl::OnLButtonDown(UINT /*flags*/, CPoint point) {
    g_hTreeHitItem = HitTest(point, &m_uHitFlags);
    // An item without text (or no item) is empty space: the click goes no further.
    if (itemText(ToItem(g_hTreeHitItem)).empty()) return;
    const bool onBox = (m_uHitFlags & TVHT_ONITEMSTATEICON) != 0;
    if (onBox || (m_uHitFlags & kHitShowsItem) != 0) ProcessHit(g_hTreeHitItem, onBox);
    // A click on a box is wholly done here: the tree view would take the
    // box's row for a pressed one and draw it highlighted beside the
    // selection, and leave it so.
    if (onBox) {
        SetFocus();
        return;
    }
    Default();
}

void CMutiTreeCtrl::OnLButtonDblClk(UINT /*flags*/, CPoint point) {
    UINT hit = 0;
    const HTREEITEM item = HitTest(point, &hit);
    // The second press of a double click on a box is one more click on it:
    // the tree view's own double click would change the box behind the
    // engine's back (an unticked box would show partly ticked).
    if ((hit & TVHT_ONITEMSTATEICON) == 0 || itemText(ToItem(item)).empty()) {
        Default();
        return;
    }
    g_hTreeHitItem = item;
    m_uHitFlags = hit;
    ProcessHit(item, true);
}

BOOL CMutiTreeCtrl::OnClick(NMHDR* /*header*/, LRESULT* result) {
    // The box was set by the click itself; the control must not toggle it again.
    *result = (m_uHitFlags & TVHT_ONITEMSTATEICON) != 0 ? 1 : 0;
    return TRUE;
}

void CMutiTreeCtrl::OnTvnKeyDown(NMHDR* /*header*/, LRESULT* result) { *result = 0; }

BOOL CMutiTreeCtrl::OnItemExpanding(NMHDR* header, LRESULT* result) {
    // The ANSI and wide forms agree on the fields read here.
    const auto* info = reinterpret_cast<const NMTREEVIEWA*>(header);
    const Item folder = ToItem(info->itemNew.hItem);
    if ((info->action & TVE_EXPAND) && itemText(childItem(folder)) == kPlaceholderText) {
        HoldDrawingDuring([&] { OpenFolderItem(folder, ToItem(g_hTreeHitItem)); });
    }
    *result = 0;
    // The owner hears of it as well.
    return FALSE;
}

BOOL CMutiTreeCtrl::OnSelChanged(NMHDR* header, LRESULT* result) {
    // Moving the selection with the keys shows the new folder as a click on
    // its label would. The ANSI and wide forms agree on the fields read here.
    const auto* info = reinterpret_cast<const NMTREEVIEWA*>(header);
    *result = 0;
    const HTREEITEM item = info->itemNew.hItem;
    if (info->action != TVC_BYKEYBOARD || !item || itemText(ToItem(item)).empty()) return FALSE;
    g_hTreeHitItem = item;
    m_uHitFlags = TVHT_ONITEMLABEL;
    ProcessHit(item, false);
    return FALSE;
}

void CMutiTreeCtrl::OnKeyDown(UINT key, UINT /*repeat*/, UINT /*flags*/) {
    if (key != VK_SPACE) {
        Default();
        return;
    }
    // Space is a click on the selected item's box: the engine's ticks and the
    // file list follow as they do for the mouse.
    const HTREEITEM selected = GetSelectedItem();
    if (!selected || CheckIndex(ToItem(selected)) == 0) return;
    g_hTreeHitItem = selected;
    m_uHitFlags = TVHT_ONITEMSTATEICON;
    ProcessHit(selected, true);
}
