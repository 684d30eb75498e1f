/*
 * Renders controls into memory bitmaps and hands their pixels back as Pixels, so that tests can
 * compare colours. A Canvas owns a device context and a 32-bit bitmap; RenderOwnerDrawn and
 * CaptureWindow each fill one, by WM_DRAWITEM or by a screen copy, and return what Read gives.
 * SharedDialog creates the one dialog the controls live on, and its OnInitDialog puts them into
 * fixed states. PumpMessages delivers waiting messages, and runs before a screen capture so that
 * pending paints are done.
 */
#include "ControlsTestSupport.h"

#include "ControlsTestIds.h"
#include "controls/GradientRamp.h"
#include "controls/TitleBanner.h"
#include "res/Resource.h"

#include <cstdio>

namespace {
// A top-down 32-bit DIB of w x h pixels.
BITMAPINFO TopDown32(int w, int h) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    // A negative height puts the top row first in memory, which is the order Pixels::At counts on:
    // index y * width + x.
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    return bi;
}
}  // namespace

Canvas::Canvas(int w, int h) : m_w(w), m_h(h) {
    CClientDC screen(nullptr);
    m_dc.CreateCompatibleDC(&screen);
    BITMAPINFO bi = TopDown32(w, h);
    void* bits = nullptr;
    m_bitmap = ::CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    // The object selected before is kept, because Read and the destructor need something to put
    // back in place of m_bitmap.
    m_old = m_dc.SelectObject(m_bitmap);
    // A pixel that the drawing leaves alone reads back as RGB(1, 2, 3).
    m_dc.FillSolidRect(0, 0, w, h, RGB(1, 2, 3));
}

Canvas::~Canvas() {
    // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
    // back first.
    m_dc.SelectObject(m_old);
    ::DeleteObject(m_bitmap);
}

namespace {
Pixels ReadBits(HDC dc, HBITMAP bitmap, int w, int h) {
    Pixels out;
    out.width = w;
    out.height = h;
    std::vector<DWORD> raw(static_cast<size_t>(w) * static_cast<size_t>(h));
    BITMAPINFO bi = TopDown32(w, h);
    ::GetDIBits(dc, bitmap, 0, static_cast<UINT>(h), raw.data(), &bi, DIB_RGB_COLORS);
    // A DIB pixel is 0x00RRGGBB while a COLORREF is 0x00BBGGRR, so red and blue change places:
    // 0x00CC9966 becomes 0x006699CC.
    for (DWORD p : raw) out.colours.push_back(RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF));
    return out;
}
}  // namespace

Pixels Canvas::Read() const {
    HGDIOBJ selected = ::SelectObject(m_dc, m_old);  // GetDIBits wants the bitmap out of any DC
    Pixels p = ReadBits(m_dc, m_bitmap, m_w, m_h);
    ::SelectObject(m_dc, selected);
    return p;
}

// SendMessage returns after the parent has handled WM_DRAWITEM, so the drawing is complete when
// the canvas is read. The control must have a parent, and its client size sets the size of the
// result.
Pixels RenderOwnerDrawn(CWnd& control, UINT itemState) {
    CRect r;
    control.GetClientRect(&r);
    Canvas canvas(r.Width(), r.Height());
    DRAWITEMSTRUCT dis{};
    dis.CtlType = ODT_BUTTON;
    dis.CtlID = static_cast<UINT>(control.GetDlgCtrlID());
    dis.itemAction = ODA_DRAWENTIRE;
    dis.itemState = itemState;
    dis.hwndItem = control.m_hWnd;
    dis.hDC = canvas.dc();
    dis.rcItem = r;
    ::SendMessageA(::GetParent(control.m_hWnd), WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
    return canvas.Read();
}

// The ramp has 256 entries, and at throws std::out_of_range for an index outside it.
COLORREF Ramp(COLORREF from, COLORREF to, int i) { return BuildGradientRamp(from, to, 256).at(static_cast<size_t>(i)); }

// Coordinates in the result start at the window's outer corner, frame included, as GetWindowRect
// gives them. The pixels come from the screen, so another window lying on top is copied too.
Pixels CaptureWindow(HWND wnd) {
    PumpMessages();  // lets the window's pixels reach the display
    CRect r;
    ::GetWindowRect(wnd, &r);
    Canvas canvas(r.Width(), r.Height());
    HDC screen = ::GetDC(nullptr);
    ::BitBlt(canvas.dc(), 0, 0, r.Width(), r.Height(), screen, r.left, r.top, SRCCOPY);
    ::ReleaseDC(nullptr, screen);
    return canvas.Read();
}

void PumpMessages() {
    // Handling one message can post more or start a repaint; three rounds with a 10 ms pause give
    // such follow-ups time to arrive.
    for (int round = 0; round < 3; ++round) {
        MSG msg{};
        while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // As in the MFC message loop, a message that a window handles in PreTranslateMessage
            // is not dispatched again.
            if (!CWnd::WalkPreTranslateTree(&msg)) {
                ::TranslateMessage(&msg);
                ::DispatchMessageA(&msg);
            }
        }
        ::Sleep(10);
    }
}

int GdiObjectCount() {
    const DWORD reported = ::GetGuiResources(::GetCurrentProcess(), GR_GDIOBJECTS);
    if (reported) return static_cast<int>(reported);
    // Where the count is not reported, live handles are found by their index.
    int live = 0;
    for (UINT_PTR i = 1; i < 0x10000; ++i) {
        if (::GetObjectType(reinterpret_cast<HGDIOBJ>(i))) ++live;
    }
    return live;
}

void SaveBmp(const std::string& path, const Pixels& pixels) {
    const int w = pixels.width;
    const int h = pixels.height;
    // BMP rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes and takes 16, a
    // width of 4 stays at 12.
    const int rowBytes = (w * 3 + 3) & ~3;
    std::vector<unsigned char> data(static_cast<size_t>(rowBytes) * static_cast<size_t>(h));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // A positive biHeight means bottom-up rows, so file row 0 comes from image row h - 1.
            const COLORREF c = pixels.At(x, h - 1 - y);
            unsigned char* p =
                &data[static_cast<size_t>(y) * static_cast<size_t>(rowBytes) + static_cast<size_t>(x) * 3];
            p[0] = GetBValue(c);
            p[1] = GetGValue(c);
            p[2] = GetRValue(c);
        }
    }
    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = w;
    info.biHeight = h;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biSizeImage = static_cast<DWORD>(data.size());
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = file.bfOffBits + info.biSizeImage;
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(&file, sizeof file, 1, f);
        std::fwrite(&info, sizeof info, 1, f);
        std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
    }
}

BEGIN_MESSAGE_MAP(CControlsTestDlg, CDialog)
    ON_WM_PAINT()
    ON_MESSAGE(WM_SPLITTER_MOVED, OnSplitterMoved)
END_MESSAGE_MAP()

CControlsTestDlg::CControlsTestDlg() : CDialog(IDD_CONTROLS_TEST) {}

void CControlsTestDlg::DoDataExchange(CDataExchange* dx) {
    DDX_Control(dx, IDC_T_XP, m_xp);
    DDX_Control(dx, IDC_T_XP2, m_xp2);
    DDX_Control(dx, IDC_T_TAB, m_tab);
    DDX_Control(dx, IDC_T_TAB2, m_tab2);
    DDX_Control(dx, IDC_T_CHECK, m_check);
    DDX_Control(dx, IDC_T_SYS_CLOSE, m_close);
    DDX_Control(dx, IDC_T_SYS_MIN, m_min);
    DDX_Control(dx, IDC_T_AST, m_ast);
    DDX_Control(dx, IDC_T_LINK, m_link);
    DDX_Control(dx, IDC_T_EDIT, m_edit);
    DDX_Control(dx, IDC_T_LIST, m_list);
}

BOOL CControlsTestDlg::OnInitDialog() {
    // In MFC the base call runs DoDataExchange, which attaches the members to their windows; the
    // setup below needs those windows.
    CDialog::OnInitDialog();
    m_xp2.UseSecondGradient();
    for (CBtnSTtab* tab : {&m_tab, &m_tab2}) {
        tab->SetMarked(0);
        tab->SetFlat(1, 1);
        tab->SetDrawBorder(0, 1);
        tab->SetBtnCursor(IDC_HAND_POINTER, 1);
        tab->SetColor(1, 0x505050, 1);
        tab->SetColor(3, 0x3C3C3C, 1);
    }
    m_tab.SetTooltipText("Fast Scan", TRUE);
    m_tab.SetSelected(1);
    m_tab2.SetSelected(0);
    m_check.SetIcon(IDI_CHECK_ON, IDI_CHECK_OFF);
    m_check.DrawTransparent(1);
    m_check.SetDrawBorder(0, 1);
    m_close.SetRedHover(1);
    m_close.SetIcon(IDI_CAPTION_CLOSE, 0);
    m_min.SetRedHover(0);
    m_min.SetIcon(IDI_CAPTION_MINIMIZE, 0);
    for (CBtnSTsys* sys : {&m_close, &m_min}) {
        sys->SetFlat(1, 1);
        sys->SetDrawBorder(0, 1);
    }
    m_ast.SetFlat(1, 1);
    m_ast.SetDrawBorder(0, 1);
    m_ast.SetBtnCursor(IDC_HAND_POINTER, 1);
    m_link.SetURL("mailto:support@velmaris.example");
    m_link.SetUnderline(1);
    m_list.InsertColumn(0, "File Name", LVCFMT_LEFT, 150);
    m_list.InsertColumn(1, "Size", LVCFMT_LEFT, 80);
    m_list.InsertItem(0, "report.doc");
    m_list.SetItemText(0, 1, "24.00 KB");
    m_list.InsertItem(1, "photo.jpg");
    m_list.SetItemText(1, 1, "1.50 MB");
    // Row 1 is selected and row 0 is not, so the list shows both looks.
    m_list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    m_splitter.BindToControl(this, IDC_T_SPLITTER);
    m_splitter.SetMinWidths(10, 50);
    m_splitter.AddLeftPane(IDC_T_TREE);
    m_splitter.AddRightPane(IDC_T_LIST);
    m_splitter.ShowWindow(SW_SHOW);
    m_splitter.RelayoutPanes();
    return TRUE;
}

void CControlsTestDlg::OnPaint() {
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    CDC memDc;
    TitleBannerParams p;
    p.pDC = &dc;
    p.pMemDC = &memDc;
    p.rcBanner = CRect(client.left, client.top, client.right, client.top + 49);
    p.strTitle = "Look-and-feel controls";
    p.nTextLeft = client.left + 46;
    p.crFrom = 0xCC9966;
    p.crTo = 0xCC6633;
    p.nDirection = 3;
    p.bBold = 1;
    p.bPicture = 1;
    g_TitleBanner.SetLightText(0);
    g_TitleBanner.Draw(p);
}

LRESULT CControlsTestDlg::OnSplitterMoved(WPARAM wp, LPARAM) {
    ++m_nSplitterMoves;
    m_lastSplitterDistance = wp;
    return 0;
}

// The static's initializer runs on the first call alone; later calls return the same dialog, with
// whatever state earlier tests left on it.
CControlsTestDlg& SharedDialog() {
    static CControlsTestDlg* dialog = [] {
        INITCOMMONCONTROLSEX icc{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
        ::InitCommonControlsEx(&icc);
        auto* dlg = new CControlsTestDlg;  // lives as long as the test program
        dlg->Create(IDD_CONTROLS_TEST);
        ::SetWindowPos(dlg->m_hWnd, HWND_TOP, 40, 40, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
        ::SetForegroundWindow(dlg->m_hWnd);
        dlg->UpdateWindow();
        PumpMessages();
        return dlg;
    }();
    return *dialog;
}
