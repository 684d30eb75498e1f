// The disk-map bar's keyboard: its tab stop, the keys that pick a block, and
// the focus frame that shows where they stand.
#include "controls/DiskMapLayout.h"
#include "controls/DiskMapPick.h"
#include "controls/StaticEx_Disk.h"

namespace {

// The label area's focus frame lies inside the bar's own frame, left of the
// first block.
constexpr int kLabelMarkInset = 4;

}  // namespace

// Only a bar whose presses pick takes keys: the one a dialog merely shows
// (not selectable, or while the maps are locked) is passed over by Tab.
bool CStaticEx_Disk::TakesKeys() const { return m_bSelectable != 0 && g_bDiskMapLocked == 0; }

void CStaticEx_Disk::SetSelectable(BYTE selectable) {
    m_bSelectable = selectable;
    UpdateTabStop();
}

void CStaticEx_Disk::UpdateTabStop() {
    if (!GetSafeHwnd()) return;
    const bool keys = TakesKeys();
    ModifyStyle(keys ? 0 : WS_TABSTOP, keys ? WS_TABSTOP : 0);
}

// A press on the bar or one of its blocks puts the keys there too, as a
// click in a list does.
void CStaticEx_Disk::TakeFocusOnPress() {
    if (TakesKeys() && ::GetFocus() != m_hWnd) SetFocus();
}

LRESULT CStaticEx_Disk::OnParentNotify(WPARAM wp, LPARAM) {
    const UINT event = LOWORD(wp);
    if (event == WM_LBUTTONDOWN || event == WM_RBUTTONDOWN) TakeFocusOnPress();
    return 0;
}

int CStaticEx_Disk::BlockCount() const {
    int count = 0;
    for (const DiskMapSlot& slot : m_slots) count += slot.block ? 1 : 0;
    return count;
}

// The keys pick a block through the block itself, as a press on it does: the
// dialog hears of it as of a click and shows the pick; the focus frame goes
// there at once, so that keys pressed before the dialog has answered go on
// from it.
void CStaticEx_Disk::OnKeyDown(UINT key, UINT, UINT) {
    MapKey move = MapKey::Next;
    switch (key) {
        case VK_LEFT:
        case VK_UP: move = MapKey::Previous; break;
        case VK_RIGHT:
        case VK_DOWN: move = MapKey::Next; break;
        case VK_HOME: move = MapKey::First; break;
        case VK_END: move = MapKey::Last; break;
        default: Default(); return;
    }
    if (!TakesKeys()) return;
    const int target = KeyedMapBlock(move, m_nKeyBlock, BlockCount());
    if (target < 0 || target == m_nKeyBlock) return;
    CStaticEx* block = m_slots[static_cast<std::size_t>(target)].block.get();
    if (!block || !block->Pick()) return;
    m_nKeyBlock = target;
    ShowFocusMarks(::GetFocus() == m_hWnd);
}

void CStaticEx_Disk::OnSetFocus(CWnd*) {
    Default();
    ShowFocusMarks(true);
}

void CStaticEx_Disk::OnKillFocus(CWnd*) {
    Default();
    ShowFocusMarks(false);
}

void CStaticEx_Disk::FollowSelection() {
    m_nKeyBlock = -1;
    for (int i = 0; i < kDiskMapSlots; ++i) {
        const CStaticEx* block = m_slots[static_cast<std::size_t>(i)].block.get();
        if (block && block->GetState() == kBlockSelected) {
            m_nKeyBlock = i;
            break;
        }
    }
    ShowFocusMarks(GetSafeHwnd() && ::GetFocus() == m_hWnd);
}

void CStaticEx_Disk::ShowFocusMarks(bool focused) {
    for (int i = 0; i < kDiskMapSlots; ++i)
        if (CStaticEx* block = m_slots[static_cast<std::size_t>(i)].block.get())
            block->SetFocusMark(focused && i == m_nKeyBlock);
    const bool label = focused && m_nKeyBlock < 0;
    if (label == m_bLabelMarked) return;
    m_bLabelMarked = label;
    if (!GetSafeHwnd()) return;
    const CRect mark = LabelMarkRect();
    InvalidateRect(&mark, FALSE);
}

CRect CStaticEx_Disk::LabelMarkRect() const {
    CRect c;
    GetClientRect(&c);
    return CRect(c.left + kLabelMarkInset, c.top + kLabelMarkInset, c.left + kDiskMapLabelWidth - kLabelMarkInset,
                 c.bottom - kLabelMarkInset);
}
