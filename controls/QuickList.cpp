#include "controls/QuickList.h"

#include <algorithm>

#include "engine/disk/MyPartition.h"

int g_nCopyRowIndex[kCopyRowDisks];
int g_nCopyRowPart[kCopyRowDisks];
int g_nCopyRowDisk[kCopyRowDisks];

namespace {

constexpr int kStripInset = 5;
constexpr int kStripDrop = 10;
constexpr int kStripLowestTop = 18;
constexpr int kStripSourceWidth = 1200;
constexpr int kStripWidth = 900;

}  // namespace

void CQuickList::PreSubclassWindow() {
    if (HWND header = GetHeaderCtrl()) m_header.SubclassWindow(header);
    CCellList::PreSubclassWindow();
}

bool CQuickList::IsBoldRow(int row) const {
    for (int disk = 0; disk < kCopyRowDisks; ++disk) {
        if (!g_MyPartition.IsDiskPresent(disk)) continue;
        if (row == g_nCopyRowPart[disk] || row == g_nCopyRowIndex[disk] || row == g_nCopyRowDisk[disk]) return true;
    }
    return false;
}

void CQuickList::PaintOverList(CDC& dc) {
    if (!m_bmpSeparator.GetSafeHandle()) return;
    // The gradient is stretched from no more than the bitmap holds.
    const int sourceWidth = std::min(kStripSourceWidth, static_cast<int>(m_bmpSeparator.GetSize().cx));
    for (int disk = 0; disk < kCopyRowDisks; ++disk) {
        if (!g_MyPartition.IsDiskPresent(disk) || g_nCopyRowDisk[disk] == -1) continue;
        CRect row;
        if (!GetItemRect(g_nCopyRowDisk[disk], &row, LVIR_BOUNDS)) continue;
        const int left = row.left + kStripInset;
        const int top = row.top + kStripDrop;
        if (top <= kStripLowestTop) continue;
        m_dcMemory.CreateCompatibleDC(&dc);
        HGDIOBJ old = m_dcMemory.SelectObject(&m_bmpSeparator);
        dc.StretchBlt(left, top + 1, kStripWidth, 1, &m_dcMemory, 0, 0, sourceWidth, 1, SRCCOPY);
        m_dcMemory.SelectObject(old);
        m_dcMemory.DeleteDC();
    }
}
