#include "controls/SkinScrollbars.h"

#include "controls/FlickerFreeDC.h"
#include "res/Resource.h"

#include <algorithm>

namespace {
constexpr int kArrow = 26;
constexpr int kThumb = 26;
constexpr UINT_PTR kRepeatTimer = 1;
constexpr UINT_PTR kDelayTimer = 2;

void Blit(CDC& dc, CDC& pieces, UINT id, int x, int y, int w, int h, int srcW, int srcH) {
    CBitmap piece;
    if (!piece.LoadBitmap(id)) return;
    HGDIOBJ old = pieces.SelectObject(&piece);
    dc.StretchBlt(x, y, w, h, &pieces, 0, 0, srcW, srcH, SRCCOPY);
    pieces.SelectObject(old);
}
}  // namespace

BEGIN_MESSAGE_MAP(CSkinScrollbar, CStatic)
    ON_WM_PAINT()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONUP()
    ON_WM_MOUSEMOVE()
    ON_WM_TIMER()
END_MESSAGE_MAP()

CSkinScrollbar::CSkinScrollbar(bool vertical) : m_nThumbPos(vertical ? 36 : 25), m_bVertical(vertical) {}

int CSkinScrollbar::TrackLength() const {
    CRect c;
    GetClientRect(&c);
    return m_bVertical ? c.Height() - 98 : c.Width() - 75;
}

int CSkinScrollbar::RangeEnd() const {
    CRect c;
    GetClientRect(&c);
    return m_bVertical ? c.Height() - 62 : c.Width() - 51;
}

// The largest scroll position the list can take: its range end less one page.
int CSkinScrollbar::Limit() const {
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_PAGE;
    if (!::GetScrollInfo(*m_pOwnerList, m_bVertical ? SB_VERT : SB_HORZ, &info)) return 0;
    const int page = info.nPage > 0 ? static_cast<int>(info.nPage) - 1 : 0;
    return std::max(info.nMax - page, 0);
}

int CSkinScrollbar::Position() const { return ::GetScrollPos(*m_pOwnerList, m_bVertical ? SB_VERT : SB_HORZ); }

void CSkinScrollbar::SyncThumbToList() {
    const int limit = Limit();
    if (limit == 0) {
        m_nThumbPos = RangeStart();
    } else {
        m_dRatio = static_cast<double>(TrackLength()) / limit;
        m_nThumbPos = static_cast<int>(Position() * m_dRatio) + RangeStart();
        m_nThumbPos = std::max(std::min(m_nThumbPos, RangeEnd()), RangeStart());
    }
    Draw();
}

void CSkinScrollbar::OnPaint() {
    CPaintDC paint(this);
    Draw();
}

void CSkinScrollbar::Draw() {
    CClientDC client(this);
    CRect c;
    GetClientRect(&c);
    CFlickerFreeDC dc(&client, c);
    CDC pieces;
    pieces.CreateCompatibleDC(&client);
    const int w = c.Width();
    const int h = c.Height();
    if (m_bVertical) {
        dc.FillSolidRect(&c, RGB(74, 82, 107));
        Blit(dc, pieces, IDB_VSCROLL_TOP, 0, 0, 12, 11, 12, 11);
        Blit(dc, pieces, IDB_VSCROLL_UP, 0, 11, 12, kArrow, 12, kArrow);
        Blit(dc, pieces, IDB_VSCROLL_CHANNEL, 0, 37, 12, h - 37, 12, 1);
        Blit(dc, pieces, IDB_VSCROLL_DOWN, 0, h - 37, 12, kArrow, 12, kArrow);
        Blit(dc, pieces, IDB_VSCROLL_BOTTOM, 1, h - 11, 11, 11, 11, 11);
        if (Limit() != 0) Blit(dc, pieces, IDB_VSCROLL_THUMB, 0, m_nThumbPos, 12, kThumb, 12, kThumb);
        return;
    }
    dc.FillSolidRect(&c, RGB(76, 85, 118));
    Blit(dc, pieces, IDB_HSCROLL_LEFT, 0, 0, kArrow, 12, kArrow, 12);
    Blit(dc, pieces, IDB_HSCROLL_CHANNEL, kArrow, 0, w - kArrow, 12, 1, 12);
    Blit(dc, pieces, IDB_HSCROLL_RIGHT, w - kArrow, 0, kArrow, 12, kArrow, 12);
    if (Limit() != 0) Blit(dc, pieces, IDB_HSCROLL_THUMB, m_nThumbPos, 0, kThumb, 12, kThumb, 12);
}

void CSkinScrollbar::OnLButtonDown(UINT, CPoint p) {
    SetCapture();
    CRect c;
    GetClientRect(&c);
    const int along = m_bVertical ? p.y : p.x;
    const int across = m_bVertical ? p.x : p.y;
    const int length = m_bVertical ? c.Height() : c.Width();
    const int firstStart = m_bVertical ? 11 : 0;
    const int secondEnd = m_bVertical ? length - 11 : length;
    const bool inBand = m_bVertical ? (across >= 0 && across < 12) : (across >= 0 && across < 20);
    if (!inBand) return;
    if (along >= m_nThumbPos && along < m_nThumbPos + kThumb) {
        m_bThumbPressed = true;
    } else if (along >= secondEnd - kArrow && along < secondEnd) {
        m_bSecondPressed = true;
        SetTimer(kDelayTimer, 250);
    } else if (along >= firstStart && along < firstStart + kArrow) {
        m_bFirstPressed = true;
        SetTimer(kDelayTimer, 250);
    }
}

void CSkinScrollbar::OnTimer(UINT_PTR id) {
    if (id == kDelayTimer) {
        KillTimer(kDelayTimer);
        SetTimer(kRepeatTimer, 50);
        return;
    }
    if (m_bFirstPressed) ScrollLines(false);
    if (m_bSecondPressed) ScrollLines(true);
}

void CSkinScrollbar::OnMouseMove(UINT, CPoint p) {
    if (!m_bThumbPressed) return;
    m_bDragging = true;
    m_nThumbPos = (m_bVertical ? p.y : p.x) - 13;
    const int limit = Limit();
    if (limit != 0) {
        m_dRatio = static_cast<double>(TrackLength()) / limit;
        const int amount = static_cast<int>((m_nThumbPos - RangeStart()) / m_dRatio) - Position();
        if (m_bVertical) {
            CRect row;
            m_pOwnerList->GetItemRect(0, &row, LVIR_BOUNDS);
            m_pOwnerList->Scroll(CSize(0, amount * row.Height()));
        } else {
            m_pOwnerList->Scroll(CSize(amount, 0));
        }
    }
    m_nThumbPos = std::max(std::min(m_nThumbPos, RangeEnd()), RangeStart());
    Draw();
}

void CSkinScrollbar::OnLButtonUp(UINT, CPoint p) {
    SyncThumbToList();
    KillTimer(kRepeatTimer);
    KillTimer(kDelayTimer);
    ::ReleaseCapture();
    CRect c;
    GetClientRect(&c);
    const int along = m_bVertical ? p.y : p.x;
    const int length = m_bVertical ? c.Height() : c.Width();
    const int firstStart = m_bVertical ? 11 : 0;
    const int secondEnd = m_bVertical ? length - 11 : length;
    const bool overFirst = along >= firstStart && along < firstStart + kArrow && (!m_bVertical || m_bFirstPressed);
    const bool overSecond = along >= secondEnd - kArrow && along < secondEnd && (!m_bVertical || m_bSecondPressed);
    const bool overThumb = along >= m_nThumbPos && along < m_nThumbPos + kThumb;
    if (overFirst) ScrollLines(false);
    else if (overSecond) ScrollLines(true);
    else if (!overThumb && !m_bThumbPressed) ScrollPages(along > m_nThumbPos);
    m_bFirstPressed = m_bSecondPressed = m_bThumbPressed = m_bDragging = false;
}

void CSkinScrollbar::ScrollLines(bool forward) {
    const UINT msg = m_bVertical ? WM_VSCROLL : WM_HSCROLL;
    m_pOwnerList->SendMessage(msg, forward ? SB_LINEDOWN : SB_LINEUP);
    SyncThumbToList();
}

void CSkinScrollbar::ScrollPages(bool forward) {
    const UINT msg = m_bVertical ? WM_VSCROLL : WM_HSCROLL;
    m_pOwnerList->SendMessage(msg, forward ? SB_PAGEDOWN : SB_PAGEUP);
    SyncThumbToList();
}
