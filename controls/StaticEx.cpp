#include "controls/StaticEx.h"

#include "controls/BoxRectConversion.h"
#include "controls/DiskMapPaint.h"
#include "controls/DiskMapPick.h"
#include "controls/Draw.h"
#include "controls/PartitionBlockLook.h"
#include "controls/TitleBanner.h"

namespace {

constexpr int kUsedBarMinWidth = 20;
// The focus frame lies inside the tile's own frame, clear of the used-space
// bar's frame and the texts.
constexpr int kFocusMarkInset = 3;
constexpr COLORREF kUsedBarTop = RGB(51, 102, 204);

TileLook LookOf(int state) {
    switch (state) {
        case kBlockNormal: return {1, RGB(250, 250, 250), RGB(215, 215, 215), RGB(211, 211, 211), RGB(215, 215, 215)};
        case kBlockSelected: return {2, RGB(240, 240, 240), RGB(174, 201, 221), RGB(101, 152, 204), RGB(101, 152, 204)};
        default: return {1, RGB(220, 220, 220), RGB(233, 242, 248), RGB(233, 242, 248), RGB(220, 220, 220)};
    }
}

constexpr int kTextHeight = 14;

std::string Bounded(std::string_view text) { return std::string(text.substr(0, CStaticEx::kBlockTextChars)); }

}  // namespace

BEGIN_MESSAGE_MAP(CStaticEx, CStatic)
    ON_WM_PAINT()
    ON_WM_LBUTTONDOWN()
    ON_WM_RBUTTONDOWN()
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

int CStaticEx::SetInfo(std::uint64_t capacity, std::uint64_t used, std::uint64_t free, std::string_view name,
                       std::string_view detail, std::string_view fileSystem) {
    m_nCapacity = capacity;
    m_nUsed = used;
    m_nFree = free;
    m_strName = Bounded(name);
    m_strDetail = Bounded(detail);
    m_strFileSystem = Bounded(fileSystem);
    m_nState = kBlockNormal;
    return 2;
}

int CStaticEx::SetKey(int disk, std::uint64_t start) {
    m_nKeyDisk = disk;
    m_nKeyStart = start;
    return 2;
}

void CStaticEx::OnPaint() {
    CPaintDC dc(this);
    Draw(dc);
}

void CStaticEx::Draw(CDC& dc) {
    CRect c;
    GetClientRect(&c);
    PaintTile(dc, c, LookOf(m_nState), c.bottom - 2);
    DrawTexts(dc, c);
    if (c.Width() >= kUsedBarMinWidth) DrawUsedBar(dc, c);
    if (m_bFocusMark) {
        CRect mark = c;
        mark.DeflateRect(kFocusMarkInset, kFocusMarkInset);
        DrawFocusMark(dc, mark);
    }
}

void CStaticEx::DrawTexts(CDC& dc, const CRect& c) {
    CFont bold;
    CFont light;
    MakeMapFont(bold, kTextHeight, FW_BOLD);
    MakeMapFont(light, kTextHeight, FW_LIGHT);
    const int oldMode = dc.SetBkMode(TRANSPARENT);
    HGDIOBJ oldFont = dc.SelectObject(&bold);
    CRect title(c.left + 7, c.top + 20, c.right - 4, c.bottom);
    dc.DrawText(BlockTitle(m_strName, m_strFileSystem).c_str(), &title, 0);
    dc.SelectObject(&light);
    CRect detail(c.left + 7, c.top + 35, c.right - 4, c.bottom);
    dc.DrawText(m_strDetail.c_str(), &detail, 0);
    dc.SelectObject(oldFont);
    dc.SetBkMode(oldMode);
}

void CStaticEx::DrawUsedBar(CDC& dc, const CRect& c) {
    const BoxRect bar{c.left + 9, c.top + 5, c.right - 9, c.top + 19};
    const UsedBarColours colours = UsedBarColoursFor(m_strFileSystem);
    dc.FillSolidRect(CRect(bar.left + 2, bar.top + 2, bar.right - 2, bar.bottom - 2), colours.free);
    if (colours.hasUsedPart) {
        const BoxRect fill = UsedBarFill(bar, m_nUsed, m_nCapacity);
        DrawGradientStrip(dc, ToRect(fill), colours.used, kUsedBarTop, 0);
    }
    DrawRoundedFrame(dc, ToRect(bar), colours.frame, colours.frame, false);
}

void CStaticEx::SetFocusMark(bool shown) {
    if (m_bFocusMark == shown) return;
    m_bFocusMark = shown;
    if (GetSafeHwnd()) Invalidate(FALSE);
}

bool CStaticEx::Pick() { return PickMapBlock(m_bSelectable != 0, m_nKeyDisk, m_nKeyStart); }

void CStaticEx::OnLButtonDown(UINT, CPoint) { Pick(); }

void CStaticEx::OnRButtonDown(UINT, CPoint) { Pick(); }
