#include "controls/HyperLink.h"

#include "controls/HyperLinkText.h"
#include "res/Resource.h"

#include <shellapi.h>

#include <string>

namespace {
constexpr UINT_PTR kToolId = 1;
constexpr UINT kHoverCheckMs = 100;
constexpr int kUnderlineAlways = 1;
constexpr int kUnderlineOnHover = -1;
}  // namespace

BEGIN_MESSAGE_MAP(CHyperLink, CStatic)
    ON_WM_CTLCOLOR_REFLECT()
    ON_WM_SETCURSOR()
    ON_WM_MOUSEMOVE()
    ON_WM_TIMER()
    ON_CONTROL_REFLECT(STN_CLICKED, OnClicked)
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CHyperLink::CHyperLink() = default;

CHyperLink::~CHyperLink() {
    if (m_hOverCursor) ::DestroyCursor(m_hOverCursor);
}

void CHyperLink::PreSubclassWindow() {
    ModifyStyle(0, SS_NOTIFY);
    CString text;
    GetWindowText(text);
    if (m_strUrl.IsEmpty()) m_strUrl = text;
    if (text.IsEmpty()) SetWindowText(m_strUrl);

    HFONT font = GetFont();
    if (!font) font = static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
    LOGFONTA lf{};
    ::GetObjectA(font, sizeof lf, &lf);
    m_fontPlain.CreateFontIndirect(&lf);
    lf.lfUnderline = TRUE;
    m_fontUnderline.CreateFontIndirect(&lf);

    FitWindowToText();
    LoadHandCursor();
    SetUnderline(kUnderlineOnHover);
    m_tooltip.Create(this);
    CRect client;
    GetClientRect(&client);
    m_tooltip.AddTool(this, m_strUrl, &client, kToolId);
    CStatic::PreSubclassWindow();
}

BOOL CHyperLink::PreTranslateMessage(MSG* msg) {
    if (m_tooltip.m_hWnd) m_tooltip.RelayEvent(msg);
    return CStatic::PreTranslateMessage(msg);
}

BOOL CHyperLink::DestroyWindow() {
    KillTimer(m_nTimerId);
    return CStatic::DestroyWindow();
}

void CHyperLink::SetURL(const CString& url) {
    m_strUrl = url;
    if (!m_hWnd) return;
    FitWindowToText();
    m_tooltip.UpdateTipText(m_strUrl, this, kToolId);
}

void CHyperLink::SetUnderline(int mode) {
    if (mode == m_nUnderlineMode) return;
    if (m_hWnd) {
        SetFont(mode == kUnderlineAlways ? static_cast<HFONT>(m_fontUnderline) : static_cast<HFONT>(m_fontPlain));
        Invalidate();
    }
    m_nUnderlineMode = mode;
}

void CHyperLink::SetLinkColors(COLORREF link, COLORREF visited, COLORREF hover) {
    m_crLink = link;
    m_crVisited = visited;
    m_crHover = hover == static_cast<COLORREF>(-1) ? ::GetSysColor(COLOR_HIGHLIGHT) : hover;
    if (m_hWnd) Invalidate();
}

void CHyperLink::SetVisited(BOOL visited) {
    m_bVisited = visited;
    if (m_hWnd) Invalidate();
}

void CHyperLink::SetLinkCursor(HCURSOR cursor) {
    m_hOverCursor = cursor;
    if (!cursor) LoadHandCursor();
}

void CHyperLink::SetAutoSize(BOOL autoSize) {
    m_bAutoSize = autoSize;
    if (m_hWnd) FitWindowToText();
}

HBRUSH CHyperLink::CtlColor(CDC* dc, UINT) {
    dc->SetTextColor(m_bHover ? m_crHover : (m_bVisited ? m_crVisited : m_crLink));
    dc->SetBkMode(TRANSPARENT);
    return static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
}

BOOL CHyperLink::OnSetCursor(CWnd*, UINT, UINT) {
    ::SetCursor(::LoadCursorA(AfxGetResourceHandle(), MAKEINTRESOURCEA(IDC_HAND_POINTER)));
    return TRUE;
}

void CHyperLink::OnMouseMove(UINT flags, CPoint point) {
    if (!m_bHover) {
        m_bHover = TRUE;
        if (m_nUnderlineMode == kUnderlineOnHover) SetFont(m_fontUnderline);
        Invalidate();
        SetTimer(m_nTimerId, kHoverCheckMs);
    }
    CStatic::OnMouseMove(flags, point);
}

void CHyperLink::OnTimer(UINT_PTR id) {
    CPoint p(static_cast<LPARAM>(::GetMessagePos()));
    ScreenToClient(&p);
    CRect client;
    GetClientRect(&client);
    if (!client.PtInRect(p)) {
        m_bHover = FALSE;
        KillTimer(m_nTimerId);
        if (m_nUnderlineMode != kUnderlineAlways) SetFont(m_fontPlain);
        client.bottom += 10;
        InvalidateRect(&client);
    }
    CStatic::OnTimer(id);
}

void CHyperLink::OnClicked() {
    m_bHover = FALSE;
    const INT_PTR result = OpenLink(m_strUrl, SW_SHOW);
    m_bVisited = result > 32;
    if (m_bVisited) {
        SetVisited(TRUE);
        return;
    }
    ::MessageBeep(MB_ICONEXCLAMATION);
    ShowOpenError(result);
}

// Only the shell opens the link: a link's text never reaches a command line.
INT_PTR CHyperLink::OpenLink(const char* url, int showCmd) {
    return reinterpret_cast<INT_PTR>(::ShellExecuteA(nullptr, "open", url, nullptr, nullptr, showCmd));
}

void CHyperLink::ShowOpenError(INT_PTR result) {
    const std::string text = HyperLinkOpenErrorText(static_cast<long long>(result));
    ::MessageBoxA(nullptr, text.c_str(), "Error!", MB_ICONEXCLAMATION);
}

void CHyperLink::FitWindowToText() {
    if (!m_hWnd || !m_bAutoSize) return;
    CRect window;
    CRect client;
    GetWindowRect(&window);
    GetClientRect(&client);
    if (CWnd* parent = GetParent()) parent->ScreenToClient(&window);
    CString text;
    GetWindowText(text);
    CSize extent;
    {
        CClientDC dc(this);
        HGDIOBJ old = dc.SelectObject(&m_fontUnderline);
        extent = dc.GetTextExtent(text);
        dc.SelectObject(old);
    }
    extent.cx += window.Width() - client.Width();
    extent.cy += window.Height() - client.Height();
    const DWORD style = GetStyle();
    if (style & SS_CENTERIMAGE) window.DeflateRect(0, (window.Height() - extent.cy) / 2);
    else window.bottom = window.top + extent.cy;
    const DWORD align = style & SS_TYPEMASK;
    if (align == SS_CENTER) window.DeflateRect((window.Width() - extent.cx) / 2, 0);
    else if (align == SS_RIGHT) window.left = window.right - extent.cx;
    else window.right = window.left + extent.cx;
    SetWindowPos(nullptr, window.left, window.top, window.Width(), window.Height(), SWP_NOZORDER);
}

void CHyperLink::LoadHandCursor() {
    if (m_hOverCursor) return;
    char folder[MAX_PATH] = {};
    ::GetWindowsDirectoryA(folder, MAX_PATH);
    const std::string path = std::string(folder) + "\\winhlp32.exe";
    HMODULE module = ::LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module) return;
    if (HCURSOR hand = ::LoadCursorA(module, MAKEINTRESOURCEA(32649))) {
        m_hOverCursor = static_cast<HCURSOR>(::CopyImage(hand, IMAGE_CURSOR, 0, 0, 0));
    }
    ::FreeLibrary(module);
}
