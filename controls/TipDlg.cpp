/*
 * Shows tips from Tips.txt in the program's folder, one at a time, and goes on in the next run
 * where this one stopped. The constructor picks the start position and reads the first tip,
 * OnNextTip reads further ones, and the destructor saves the position. Texts reach the controls
 * only through DoDataExchange, so a tip read later needs UpdateData(FALSE). The choices made in
 * the dialog are stored when it closes with OK.
 */
#include "controls/TipDlg.h"

#include "controls/TipFile.h"
#include "res/Resource.h"

#include <sys/stat.h>

#include <ctime>

namespace {
constexpr const char* kSection = "Tip";
constexpr int kVolRecordBytes = 512;

CWinApp* App() {
    static CWinApp fallback;  // a dialog shown without an application object still has a profile
    return AfxGetApp() ? AfxGetApp() : &fallback;
}

CString FileTimeText(const CString& path) {
    struct _stat info {};
    if (_stat(path, &info) != 0) return CString();
    CString text(std::ctime(&info.st_mtime));
    // ctime ends its text with a newline; it is trimmed so that the stamp can match the one kept
    // in the profile.
    text.TrimRight();
    return text;
}
}  // namespace

BEGIN_MESSAGE_MAP(CTipDlg, CDialog)
    ON_COMMAND(IDC_TIP_NEXT, OnNextTip)
    ON_COMMAND(IDC_TIP_TELL_ME_MORE, OnTellMeMore)
    ON_WM_CTLCOLOR()
    ON_WM_PAINT()
END_MESSAGE_MAP()

CString CTipDlg::ProgramFolder() {
    char path[MAX_PATH] = {};
    ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    CString folder(path);
    const int slash = folder.GetLength() - 1;
    // Walks back to the last separator and keeps it: for C:\App\x.exe it stops at index 6 and
    // Left(7) gives C:\App\. Without a separator it ends at -1 and the folder is empty.
    int at = slash;
    while (at >= 0 && folder[at] != '\\' && folder[at] != '/') --at;
    return folder.Left(at + 1);
}

CTipDlg::CTipDlg(CWnd* parent) : CDialog(IDD_TIP, parent) {
    // The profile holds the choice inverted, so a missing entry, read as 0, means that tips are
    // shown.
    m_bShowAtStart = App()->GetProfileInt(kSection, "StartUp", 0) == 0;
    const auto position = static_cast<std::streamoff>(App()->GetProfileInt(kSection, "FilePos", 0));
    const CString path = ProgramFolder() + "Tips.txt";
    m_tipsFile.open(path.str());
    if (!m_tipsFile) {
        m_strHeadText = "Oops!";
        m_strTipText.LoadString(IDS_TIP_FILE_MISSING);
        return;
    }
    const CString stamp = FileTimeText(path);
    std::streamoff start = position;
    // A saved offset belongs to one state of the file. When the modification time differs, or none
    // was stored yet, reading starts at 0 and the new stamp is kept.
    if (stamp != App()->GetProfileString(kSection, "TimeStamp")) {
        start = 0;
        App()->WriteProfileString(kSection, "TimeStamp", stamp);
    }
    m_tipsFile.seekg(start);
    if (!m_tipsFile) {
        CString error;
        error.LoadString(IDS_TIP_FILE_ERROR);
        ::MessageBoxA(nullptr, error, nullptr, MB_OK);
        return;
    }
    GetNextTipString();
}

CTipDlg::~CTipDlg() {
    if (!m_tipsFile.is_open()) return;
    // Reading to the end can leave the stream in a failed state, in which tellg returns -1 instead
    // of the position.
    m_tipsFile.clear();
    App()->WriteProfileInt(kSection, "FilePos", static_cast<int>(m_tipsFile.tellg()));
}

void CTipDlg::GetNextTipString() {
    CString defaultHeader;
    defaultHeader.LoadString(IDS_TIP_DID_YOU_KNOW);
    m_strHeadText = defaultHeader;
    m_strFootText.Empty();
    // Footer and help id are cleared before the read, so that nothing of the previous tip remains
    // when no line is found.
    m_nTipHelpId = 0;
    const auto line = ReadNextTipLine(m_tipsFile);
    if (!line) {
        // A file without tips: say so once instead of reading it forever.
        m_strTipText.LoadString(IDS_TIP_FILE_ERROR);
        return;
    }
    const TipFields fields = ParseTipLine(*line, defaultHeader.str());
    m_strTipText = CString(fields.tip);
    m_strHeadText = CString(fields.header);
    m_strFootText = CString(fields.footer);
    m_nTipHelpId = fields.helpId;
}

void CTipDlg::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    // Two check boxes are kept apart: this one is read directly in OnOK for the flag in vol.rg,
    // the other goes through m_bShowAtStart to the profile.
    DDX_Control(dx, IDC_TIP_SHOW_ON_STARTUP, m_chkShowTips);
    DDX_Check(dx, IDC_TIP_STARTUP_CHECK, m_bShowAtStart);
    DDX_Text(dx, IDC_TIP_TEXT, m_strTipText);
    DDX_Text(dx, IDC_TIP_FOOTER, m_strFootText);
    DDX_Text(dx, IDC_TIP_HEADER, m_strHeadText);
}

void CTipDlg::UpdateTellMeMore() {
    if (CWnd* more = GetDlgItem(IDC_TIP_TELL_ME_MORE)) more->EnableWindow(m_nTipHelpId != 0);
}

BOOL CTipDlg::OnInitDialog() {
    // The base call runs DoDataExchange, which attaches m_chkShowTips; the SetCheck below depends
    // on it.
    CDialog::OnInitDialog();
    if (!m_tipsFile.is_open()) GetDlgItem(IDC_TIP_NEXT)->EnableWindow(FALSE);
    UpdateTellMeMore();
    // The size is in tenths of a point, so 120 is 12 points. The font is a member because the
    // control uses it without owning it.
    m_headFont.CreatePointFont(120, "Arial");
    if (CWnd* head = GetDlgItem(IDC_TIP_HEADER)) head->SetFont(m_headFont);
    m_chkShowTips.SetCheck(BST_CHECKED);
    return TRUE;
}

void CTipDlg::OnNextTip() {
    GetNextTipString();
    UpdateTellMeMore();
    UpdateData(FALSE);
}

void CTipDlg::OnTellMeMore() { App()->WinHelp(static_cast<DWORD_PTR>(m_nTipHelpId)); }

HBRUSH CTipDlg::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlType) {
    const int id = wnd ? wnd->GetDlgCtrlID() : 0;
    // These texts lie on the panel that OnPaint fills white, so they get a matching brush; a stock
    // brush needs no deleting.
    if (id == IDC_TIP_HEADER || id == IDC_TIP_TEXT || id == IDC_TIP_FOOTER) {
        return static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH));
    }
    return CDialog::OnCtlColor(dc, wnd, ctlType);
}

void CTipDlg::OnPaint() {
    CPaintDC dc(this);
    CRect frame;
    GetDlgItem(IDC_TIP_FRAME)->GetWindowRect(&frame);
    ScreenToClient(&frame);
    frame.DeflateRect(6, 6);
    dc.FillSolidRect(&frame, RGB(255, 255, 255));
    CBrush shadow(::GetSysColor(COLOR_BTNSHADOW));
    CBitmap bulb;
    if (!bulb.LoadBitmap(IDB_TIP_LIGHTBULB)) return;
    const CSize size = bulb.GetSize();
    CRect place;
    GetDlgItem(IDB_TIP_LIGHTBULB)->GetWindowRect(&place);
    ScreenToClient(&place);
    // The shadow-coloured strip runs from the panel's left edge to the bitmap's right edge: with
    // place.left at 20 and a width of 30 it ends at 50.
    const CRect strip(frame.left, frame.top, place.left + size.cx, frame.bottom);
    dc.FillRect(&strip, &shadow);
    CDC mem;
    mem.CreateCompatibleDC(&dc);
    HGDIOBJ oldBitmap = mem.SelectObject(&bulb);
    // The flood fill recolours the connected area that shares the top-left pixel's colour, so the
    // bitmap's background merges with the strip. The bitmap is loaded anew at each paint, so the
    // change does not last.
    HGDIOBJ oldBrush = mem.SelectObject(&shadow);
    ::ExtFloodFill(mem, 0, 0, mem.GetPixel(0, 0), FLOODFILLSURFACE);
    mem.SelectObject(oldBrush);
    dc.BitBlt(place.left, place.top, size.cx, size.cy, &mem, 0, 0, SRCCOPY);
    // The bitmap has to stay selected until BitBlt has copied it, and is then released because a
    // selected bitmap cannot be deleted.
    mem.SelectObject(oldBitmap);
}

BOOL CTipDlg::PreTranslateMessage(MSG* msg) {
    if (msg->message == WM_KEYDOWN) {
        const WPARAM key = msg->wParam;
        // Returning TRUE swallows the key; otherwise Escape and Return would reach the dialog's
        // default handling and could close it.
        if (key == VK_ESCAPE || key == VK_RETURN || key == VK_UP || key == VK_DOWN) return TRUE;
    }
    return CDialog::PreTranslateMessage(msg);
}

void CTipDlg::OnOK() {
    const CString path = ProgramFolder() + "vol.rg";
    // CREATE_ALWAYS empties an existing file, so the record is always written from the start. If
    // the file cannot be opened, the dialog closes all the same.
    HANDLE file = ::CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        unsigned char record[kVolRecordBytes] = {};
        record[0] = m_chkShowTips.GetCheck() == BST_CHECKED ? 0 : 1;  // a little-endian 32-bit flag
        DWORD written = 0;
        ::WriteFile(file, record, sizeof record, &written, nullptr);
        ::CloseHandle(file);
    }
    CDialog::OnOK();
    // This follows CDialog::OnOK because that call moves the check box into m_bShowAtStart. A
    // ticked box gives 1 - 1 = 0, which the constructor reads back as shown.
    App()->WriteProfileInt(kSection, "StartUp", 1 - m_bShowAtStart);
}
