// Where the main window and its controls sit, and how the header is painted.
#include <algorithm>
#include <array>

#include "app/KorvaneDlg.h"
#include "controls/TitleBanner.h"
#include "res/Resource.h"

namespace {

constexpr int kNarrowWorkArea = 800;

// Widths of the six mode buttons, left to right, and which one is raised.
struct TabRow {
    const char* mode;
    std::array<int, 6> widths;
    int raised;
};

constexpr TabRow kTabRows[] = {
    {"korvane", {90, 80, 112, 100, 118, 73}, 0},
    {"lost partition recovery", {80, 90, 120, 100, 118, 73}, 1},
    {"deep volume recovery", {80, 80, 120, 100, 118, 73}, 2},
    {"deep disk recovery", {80, 80, 112, 110, 118, 73}, 3},
};
constexpr TabRow kOtherMode = {"", {80, 80, 112, 100, 118, 73}, -1};

const TabRow& RowFor(const std::string& mode) {
    for (const TabRow& row : kTabRows)
        if (mode == row.mode) return row;
    return kOtherMode;
}

}  // namespace

int CKorvaneDlg::NarrowestTabWidth(int index) {
    int narrowest = kOtherMode.widths[static_cast<std::size_t>(index)];
    for (const TabRow& row : kTabRows) narrowest = std::min(narrowest, row.widths[static_cast<std::size_t>(index)]);
    return narrowest;
}

void CKorvaneDlg::PlaceWindow() {
    const CRect area = AfxWorkArea();
    if (area.Width() > kNarrowWorkArea) {
        CRect r(area.Width() / 2 - 400, area.Height() / 2 - 250, 0, 0);
        r.right = r.left + 800;
        r.bottom = r.top + 600;
        MoveWindow(&r);
        return;
    }
    CRect r(kSidePanelWidth, 0, area.Width(), area.Height());
    MoveWindow(&r);
    CRect panel(0, 0, kSidePanelWidth, area.Height());
    if (m_pSidePanel) {
        m_pSidePanel->MoveWindow(&panel);
        m_pSidePanel->PlacePanel();
    }
}

void CKorvaneDlg::LayoutControls(std::string mode) {
    if (!m_bLayoutPlaced) {
        m_bLayoutPlaced = 1;
        const CRect area = AfxWorkArea();
        const int w = area.Width();
        const int h = area.Height();
        if (w <= kNarrowWorkArea) {
            CRect r(kSidePanelWidth, 0, w, h);
            MoveWindow(&r);
            CRect panel(0, 0, kSidePanelWidth, h);
            if (m_pSidePanel) {
                m_pSidePanel->MoveWindow(&panel);
                m_pSidePanel->PlacePanel();
            }
        } else {
            CRect r;
            GetWindowRect(&r);
            const int width = r.Width();
            if (r.bottom > area.bottom && area.bottom - r.top > 400) r.bottom = area.bottom;
            r.left = (w - width) / 2 + 100;
            r.right = r.left + width;
            MoveWindow(&r);
            if (r.left > 5) {
                PlacePanelBeside(r);
            } else {
                CRect panel(0, 0, kSidePanelWidth, h);
                if (m_pSidePanel) {
                    m_pSidePanel->MoveWindow(&panel);
                    m_pSidePanel->PlacePanel();
                }
                CRect full(kSidePanelWidth, 0, w, h);
                MoveWindow(&full);
            }
        }
    }
    PlaceControls(mode);
}

namespace {

// Shows `window` with its face already on it. A new window's pixels stay
// black until painted, and painting a window and all its controls takes
// longer than the screen takes to show a frame, so shown the usual way the
// window and its controls stand as black boxes for a moment. Here the
// window's own face (banner, background) is drawn first into a memory bitmap,
// the window shown without painting and the picture put on it in one copy.
void ShowFace(HWND window) {
    RECT r{};
    ::GetWindowRect(window, &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    CClientDC screen(nullptr);
    CDC memory;
    CBitmap picture;
    const bool drawn = memory.CreateCompatibleDC(&screen) && picture.CreateCompatibleBitmap(&screen, w, h);
    HGDIOBJ old = nullptr;
    if (drawn) {
        old = memory.SelectObject(&picture);
        ::SendMessageA(window, WM_PRINT, reinterpret_cast<WPARAM>(memory.GetSafeHdc()),
                       PRF_NONCLIENT | PRF_CLIENT | PRF_ERASEBKGND);
    }
    ::SetWindowPos(window, nullptr, 0, 0, 0, 0,
                   SWP_SHOWWINDOW | SWP_NOREDRAW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (drawn) {
        // The whole window rectangle, the controls' places included.
        if (HDC dc = ::GetDCEx(window, nullptr, DCX_WINDOW | DCX_CACHE)) {
            ::BitBlt(dc, 0, 0, w, h, memory.GetSafeHdc(), 0, 0, SRCCOPY);
            ::ReleaseDC(window, dc);
        }
        memory.SelectObject(old);
    }
}

// The window and every control paint now, before the message loop turns.
void PaintAllNow(HWND window) {
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

}  // namespace

// The panel gets its first advice before it shows; the panel and the window
// appear together with their faces on, then their controls paint.
void CKorvaneDlg::ShowComplete() {
    const HWND panel = m_pSidePanel ? m_pSidePanel->m_hWnd : nullptr;
    if (panel) {
        m_pSidePanel->ShowFastScanAdvice();
        ShowFace(panel);
    }
    ShowFace(m_hWnd);
    ::SetActiveWindow(m_hWnd);
    // The window stands on the screen; what its first sight does not need is
    // made now, before its controls paint.
    SetUpBehindTheWindow();
    PaintAllNow(m_hWnd);
    if (panel) PaintAllNow(panel);
}

void CKorvaneDlg::PlaceControls(const std::string& mode) {
    GetClientRect(&m_rcClient);
    const CRect& c = m_rcClient;
    auto place = [](CWnd& control, int l, int t, int r, int b) {
        CRect rect(l, t, r, b);
        control.MoveWindow(&rect);
    };
    CBtnSTsys* captions[] = {&m_btnClose, &m_btnMaximize, &m_btnMinimize, &m_btnMenu};
    for (int i = 0; i < 4; ++i) place(*captions[i], c.right - 34 - 32 * i, c.top + 2, c.right - 2 - 32 * i, c.top + 27);

    const TabRow& row = RowFor(mode);
    CBtnSTtab* tabs[] = {&m_btnFastScan,     &m_btnFullScan,          &m_btnVolumeDeepScan,
                         &m_btnDiskDeepScan, &m_btnPartitionRecovery, &m_btnDiskCopy};
    int x = c.left + 20;
    for (int i = 0; i < 6; ++i) {
        const int top = c.top + (i == row.raised ? 50 : 52);
        place(*tabs[i], x, top, x + row.widths[i], c.top + 74);
        x += row.widths[i] + 1;
    }

    const int f = c.top + 74;
    place(m_treeFolders, c.left + 2, f + 10, c.left + 232, c.bottom - 18);
    const int treeRight = c.left + 232;
    place(m_splitter, treeRight + 1, f + 10, treeRight + 6, c.bottom - 18);
    const int listLeft = treeRight + 8;
    const int l = c.bottom - 194;
    place(m_listFiles, listLeft, f + 10, c.right - 3, l);
    place(m_btnFilter, c.right - 92, l + 2, c.right - 3, l + 20);
    place(m_btnView, c.right - 92, l + 22, c.right - 3, l + 40);
    place(m_btnSaveFiles, c.right - 92, l + 43, c.right - 3, c.bottom - 18);
    place(m_editSearch, listLeft, l + 2, c.right - 144, l + 20);
    place(m_btnSearch, c.right - 143, l + 2, c.right - 93, l + 20);
    m_rcPreview = CRect(listLeft, l + 22, c.right - 94, c.bottom - 18);
    m_richPreview.MoveWindow(&m_rcPreview);
    m_picPreview.MoveWindow(&m_rcPreview);
    place(m_staticTotalSize, c.left + 2, c.bottom - 16, c.Width() / 2, c.bottom - 2);
    place(m_progressRelease, c.Width() / 2, c.bottom - 8, c.right - 2, c.bottom - 2);
    m_progressRelease.ShowWindow(SW_HIDE);
}

void CKorvaneDlg::OnPaint() {
    CPaintDC dc(this);
    CRect list;
    m_listFiles.GetWindowRect(&list);
    ScreenToClient(&list);
    list.InflateRect(1, 1);
    CPen frame;
    frame.CreatePen(PS_SOLID, 1, 0xAAAAAA);
    HGDIOBJ oldPen = dc.SelectObject(&frame);
    dc.Rectangle(&list);
    dc.SelectObject(oldPen);

    CRect c;
    GetClientRect(&c);
    PaintHeader(dc, c);
    PaintFocusRing(dc);
}

LRESULT CKorvaneDlg::OnPrintClientMessage(WPARAM wp, LPARAM) {
    CDC dc;
    dc.Attach(reinterpret_cast<HDC>(wp));
    CRect c;
    GetClientRect(&c);
    PaintHeader(dc, c);
    dc.Detach();
    return 0;
}

void CKorvaneDlg::PaintHeader(CDC& dc, const CRect& c) {
    const int t = m_rcClient.top;
    g_TitleBanner.SetLightText(1);
    DrawGradientStrip(dc, CRect(c.left, c.top, c.right, c.top + 16), 0xD2A57A, 0xCE9E7A, 1);
    DrawGradientStrip(dc, CRect(c.left, c.top + 16, c.right, c.top + 73), 0xC38850, 0xB17235, 3);
    DrawKeyedBitmap(dc, IDB_HEADER_PICTURE, c.left + 2, c.top + 2, 584, 69);
    DrawGradientStrip(dc, CRect(c.left, c.top + 73, c.right, c.top + 74), 0xDAA42B, 0x745715, 2);

    FillEdges(dc, c.left, t + 74, c.right, c.bottom, 0xFAFAFA);
    CRect tree;
    m_treeFolders.GetWindowRect(&tree);
    ScreenToClient(&tree);
    FillEdges(dc, c.left, tree.top - 2, c.right, tree.top - 1, 0xFFEFE6);
    CPen border;
    border.CreatePen(PS_SOLID, 1, 0xC8C8C8);
    HGDIOBJ oldPen = dc.SelectObject(&border);
    dc.MoveTo(c.left, t + 74);
    dc.LineTo(c.left, c.bottom);
    dc.MoveTo(c.left, c.bottom - 1);
    dc.LineTo(c.right - 1, c.bottom - 1);
    dc.MoveTo(c.right - 1, t + 74);
    dc.LineTo(c.right - 1, c.bottom);
    dc.SelectObject(oldPen);

    dc.DrawIcon(c.left + 6, c.top + 8, m_hIcon);
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(0xFAFAFA);
    HGDIOBJ oldFont = dc.SelectObject(&m_fontTitle);
    dc.TextOut(50, 10, m_strTitle);
    dc.SelectObject(&m_fontSlogan);
    dc.TextOut(50, 30, CString("Make your data recovery easier"));
    dc.SelectObject(oldFont);

    FillEdges(dc, c.left, c.top, c.left + 1, c.top + 74, 0x404040);
    FillEdges(dc, c.left + 1, c.top, c.left + 2, c.top + 74, 0xD0A27A);
    FillEdges(dc, c.right - 1, c.top, c.right, c.top + 74, 0x404040);
    FillEdges(dc, c.right - 2, c.top, c.right - 1, c.top + 74, 0xE3C9B0);
    FillEdges(dc, c.left + 1, c.top + 1, c.right - 1, c.top + 2, 0xE9D3C0);
    FillEdges(dc, c.left, c.top, c.right, c.top + 1, 0x404040);
}
