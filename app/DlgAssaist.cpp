#include "app/DlgAssaist.h"

#include "app/AppGlobals.h"
#include "app/WebPages.h"
#include "dialogs/DialogKeys.h"
#include "dialogs/ProgressText.h"
#include "engine/common/ProgressState.h"
#include "res/Resource.h"

namespace {

constexpr UINT_PTR kPanelTimer = 1;
constexpr UINT kPanelTimerMs = 10;
constexpr COLORREF kPanelBackground = RGB(250, 250, 250);
constexpr const char* kNotFoundText =
    "If you still have not found your deleted files, it is possible they were permanently erased or "
    "overwritten,severely corrupted,or are not of a file type that Deep Scan currently supports.";

struct ButtonSetup {
    int id;
    const char* tooltip;
};

constexpr ButtonSetup kButtons[11] = {
    {IDC_AST_FAST_SCAN, "Search deleted files only.\r\nFAT32 very fast,NTFS fast"},
    {IDC_AST_FULL_SCAN, "Search all files in lost\\deleted partitions.\r\nFAT32 slow,NTFS slow"},
    {IDC_AST_VOLUME_DEEP_SCAN,
     "Search files with their internal code in partitions.Dynamic volume supported\r\nFAT32 slow, NTFS slow"},
    {IDC_AST_DISK_DEEP_SCAN, "Search files with their internal code in the disk.FAT32 slow, NTFS slow"},
    {IDC_AST_PARTITION_RECOVERY, "Recover your lost\\deleted partitions."},
    {IDC_AST_DISK_COPY, "Back up your data before data recovery."},
    {IDC_AST_CHANGE_FILTER, nullptr},
    {IDC_AST_OTHER_TYPE, nullptr},
    {IDC_AST_FILE_NAMES, nullptr},
    {IDC_AST_WHAT_IS_DEEP_SCAN, nullptr},
    {IDC_AST_FEEDBACK,
     "Remember to send us your feedback or suggestions which will help us to improve future versions of the "
     "product."},
};

// Every control whose enabled state follows the panel's and the worker's.
constexpr int kFollowers[] = {IDC_AST_CHANGE_FILTER,     IDC_AST_FEEDBACK,
                              IDC_AST_FULL_SCAN,         IDC_AST_FAST_SCAN,
                              IDC_AST_VOLUME_DEEP_SCAN,  IDC_AST_DISK_DEEP_SCAN,
                              IDC_AST_OTHER_TYPE,        IDC_AST_FILE_NAMES,
                              IDC_AST_WHAT_IS_DEEP_SCAN, IDC_AST_PARTITION_RECOVERY,
                              IDC_AST_DISK_COPY,         IDC_AST_CONTACT,
                              IDC_AST_HEADING,           IDC_AST_ADVICE,
                              IDC_AST_PARTITION_TEXT,    IDC_AST_DISK_COPY_TEXT,
                              IDC_AST_FEEDBACK_TEXT,     IDC_AST_SERVICE_TEXT};

}  // namespace

CDlgAssaist::CDlgAssaist(CWnd* parent) : CDialog(IDD_ASSAIST_PANEL, parent) {
    m_hCursorNormal = ::LoadCursor(nullptr, IDC_ARROW);
    m_hCursorDrag = ::LoadCursor(nullptr, IDC_SIZENS);
}

BEGIN_MESSAGE_MAP(CDlgAssaist, CDialog)
    ON_WM_TIMER()
    ON_WM_ERASEBKGND()
    ON_WM_CTLCOLOR()
    ON_MESSAGE(WM_NCHITTEST, OnNcHitTestMessage)
    ON_MESSAGE(WM_VSCROLL, OnVScrollMessage)
    ON_WM_SIZE()
    ON_WM_LBUTTONDOWN()
    ON_WM_MOUSEMOVE()
    ON_WM_LBUTTONUP()
    ON_WM_KILLFOCUS()
    ON_BN_CLICKED(IDC_AST_FAST_SCAN, OnFastScan)
    ON_BN_CLICKED(IDC_AST_FULL_SCAN, OnFullScan)
    ON_BN_CLICKED(IDC_AST_VOLUME_DEEP_SCAN, OnVolumeDeepScan)
    ON_BN_CLICKED(IDC_AST_DISK_DEEP_SCAN, OnDiskDeepScan)
    ON_BN_CLICKED(IDC_AST_PARTITION_RECOVERY, OnPartitionRecovery)
    ON_BN_CLICKED(IDC_AST_DISK_COPY, OnDiskCopy)
    ON_BN_CLICKED(IDC_AST_CHANGE_FILTER, OnChangeFilter)
    ON_BN_CLICKED(IDC_AST_OTHER_TYPE, OnOtherType)
    ON_BN_CLICKED(IDC_AST_FILE_NAMES, OnManualPage)
    ON_BN_CLICKED(IDC_AST_WHAT_IS_DEEP_SCAN, OnManualPage)
    ON_BN_CLICKED(IDC_AST_FEEDBACK, OnFeedback)
END_MESSAGE_MAP()

void CDlgAssaist::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    for (int i = 0; i < 11; ++i) DDX_Control(dx, kButtons[i].id, m_buttons[i]);
    DDX_Control(dx, IDC_AST_CONTACT, m_linkContact);
}

BOOL CDlgAssaist::OnInitDialog() {
    CDialog::OnInitDialog();
    GetWindowRect(&m_rcContent);
    m_nScrollPos = 0;
    m_linkContact.SetURL(kSupportMail);
    m_linkContact.SetUnderline(1);
    m_linkContact.SetWindowText("Contact us");
    for (int i = 0; i < 11; ++i) {
        m_buttons[i].SetFlat(1);
        m_buttons[i].SetDrawBorder(0);
        m_buttons[i].SetBtnCursor(IDC_HAND_POINTER);
        if (kButtons[i].tooltip) m_buttons[i].SetTooltipText(kButtons[i].tooltip);
    }
    // Looked up once: the tick asks each of them every 10 ms, and a lookup by
    // id walks the panel's children (under Wine, a round trip to its server).
    for (int id : kFollowers) m_followers.push_back(::GetDlgItem(m_hWnd, id));
    m_hAdvice = ::GetDlgItem(m_hWnd, IDC_AST_ADVICE);
    m_bFirstTick = 1;
    SetTimer(kPanelTimer, kPanelTimerMs, nullptr);
    return TRUE;
}

void CDlgAssaist::ApplyLayout(int mode, const char* heading, int headingHeight, std::initializer_list<Stacked> stack,
                              std::initializer_list<int> hidden) {
    // A layout applied before the first tick (the main window lays the panel
    // out before it shows it) is the first layout: a late tick must not lay
    // the panel out again under a scroll the user has begun.
    m_bFirstTick = 0;
    m_nScrollPos = 0;
    ::SetScrollPos(m_hWnd, SB_VERT, 0, TRUE);
    ::SetDlgItemTextA(m_hWnd, IDC_AST_FULL_SCAN, "Full Scan");
    m_nLayoutMode = mode;
    for (int id : hidden) ::MoveWindow(::GetDlgItem(m_hWnd, id), 0, 0, 0, 0, FALSE);
    CRect c;
    GetClientRect(&c);
    const int width = c.Width() - 6;
    HWND headingWnd = ::GetDlgItem(m_hWnd, IDC_AST_HEADING);
    ::SetWindowTextA(headingWnd, heading);
    int top = c.top + 27;
    ::MoveWindow(headingWnd, c.left + 3, top, width, headingHeight, FALSE);
    ::ShowWindow(headingWnd, SW_SHOW);
    int bottom = top + headingHeight;
    for (const Stacked& item : stack) {
        HWND control = ::GetDlgItem(m_hWnd, item.id);
        top = bottom + item.gap;
        ::MoveWindow(control, c.left + 3, top, width, item.height, FALSE);
        ::ShowWindow(control, SW_SHOW);
        bottom = top + item.height;
    }
    Invalidate();
}

void CDlgAssaist::ShowFastScanAdvice() {
    ::SetDlgItemTextA(
        m_hWnd, IDC_AST_ADVICE,
        "If you want to find files in lost\\deleted\\damaged partitions,please click on Full Scan button.");
    ApplyLayout(0, "We suggest you click on Fast Scan button first.It scan deleted files only.", 57,
                {{IDC_AST_FAST_SCAN, 3, 40},
                 {IDC_AST_ADVICE, 10, 90},
                 {IDC_AST_FULL_SCAN, 3, 40},
                 {IDC_AST_PARTITION_TEXT, 10, 80},
                 {IDC_AST_PARTITION_RECOVERY, 3, 40},
                 {IDC_AST_DISK_COPY_TEXT, 10, 60},
                 {IDC_AST_DISK_COPY, 3, 40},
                 {IDC_AST_FEEDBACK_TEXT, 10, 80},
                 {IDC_AST_FEEDBACK, 20, 40},
                 {IDC_AST_SERVICE_TEXT, 10, 70},
                 {IDC_AST_CONTACT, 3, 20}},
                {IDC_AST_VOLUME_DEEP_SCAN, IDC_AST_DISK_DEEP_SCAN, IDC_AST_CHANGE_FILTER, IDC_AST_OTHER_TYPE,
                 IDC_AST_FILE_NAMES, IDC_AST_WHAT_IS_DEEP_SCAN});
}

void CDlgAssaist::ShowFullScanAdvice() {
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_AST_CHANGE_FILTER), SW_HIDE);
    ApplyLayout(
        1, "If you did not find your deleted files, Please try Full Scan. It search every part of the partition.", 97,
        {{IDC_AST_FULL_SCAN, 5, 40},
         {IDC_AST_FEEDBACK_TEXT, 10, 80},
         {IDC_AST_FEEDBACK, 20, 40},
         {IDC_AST_SERVICE_TEXT, 10, 70},
         {IDC_AST_CONTACT, 3, 20}},
        {IDC_AST_FAST_SCAN, IDC_AST_DISK_COPY, IDC_AST_PARTITION_RECOVERY, IDC_AST_OTHER_TYPE, IDC_AST_FILE_NAMES,
         IDC_AST_VOLUME_DEEP_SCAN, IDC_AST_DISK_DEEP_SCAN, IDC_AST_WHAT_IS_DEEP_SCAN, IDC_AST_ADVICE,
         IDC_AST_PARTITION_TEXT, IDC_AST_DISK_COPY_TEXT});
}

void CDlgAssaist::ShowDeepScanAdvice() {
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_AST_CHANGE_FILTER), SW_HIDE);
    ::SetDlgItemTextA(m_hWnd, IDC_AST_ADVICE, "Or you could change search filter and try again.");
    ApplyLayout(1,
                "If you still did not find your deleted files,it is possible their directory entry have been "
                "deleted.In this case,we suggest you try Deep Scan.",
                97,
                {{IDC_AST_DISK_DEEP_SCAN, 3, 40},
                 {IDC_AST_VOLUME_DEEP_SCAN, 5, 40},
                 {IDC_AST_WHAT_IS_DEEP_SCAN, 3, 40},
                 {IDC_AST_ADVICE, 10, 50},
                 {IDC_AST_FULL_SCAN, 5, 40},
                 {IDC_AST_FEEDBACK_TEXT, 10, 80},
                 {IDC_AST_FEEDBACK, 20, 40},
                 {IDC_AST_SERVICE_TEXT, 10, 70},
                 {IDC_AST_CONTACT, 3, 20}},
                {IDC_AST_DISK_COPY, IDC_AST_PARTITION_RECOVERY, IDC_AST_OTHER_TYPE, IDC_AST_FILE_NAMES,
                 IDC_AST_FAST_SCAN, IDC_AST_PARTITION_TEXT, IDC_AST_DISK_COPY_TEXT});
    ::SetDlgItemTextA(m_hWnd, IDC_AST_FULL_SCAN, "New Scan");
}

void CDlgAssaist::ShowMoreHelp() {
    ::SetDlgItemTextA(m_hWnd, IDC_AST_ADVICE, kNotFoundText);
    ApplyLayout(2, "You might also want to know...", 57,
                {{IDC_AST_OTHER_TYPE, 3, 40},
                 {IDC_AST_FILE_NAMES, 3, 40},
                 {IDC_AST_WHAT_IS_DEEP_SCAN, 3, 40},
                 {IDC_AST_ADVICE, 10, 160},
                 {IDC_AST_CHANGE_FILTER, 3, 40},
                 {IDC_AST_FEEDBACK_TEXT, 10, 80},
                 {IDC_AST_FEEDBACK, 20, 40},
                 {IDC_AST_SERVICE_TEXT, 10, 70},
                 {IDC_AST_CONTACT, 3, 20}},
                {IDC_AST_VOLUME_DEEP_SCAN, IDC_AST_DISK_DEEP_SCAN, IDC_AST_FAST_SCAN, IDC_AST_FULL_SCAN,
                 IDC_AST_PARTITION_RECOVERY, IDC_AST_DISK_COPY, IDC_AST_PARTITION_TEXT, IDC_AST_DISK_COPY_TEXT});
}

void CDlgAssaist::ClickThrough(const char* caption, bool needsEnabled) {
    if (needsEnabled && !m_bEnabled) return;
    if (::FindWindowA(nullptr, "Devices") || ::FindWindowA(nullptr, "Disk Range")) return;
    HWND main = ::FindWindowA(nullptr, kMainCaption);
    if (!main) return;
    HWND relay = ::FindWindowExA(main, nullptr, "Button", "ButtonP");
    if (!relay) return;
    ::SendMessageA(relay, BM_CLICK, 0, 0);
    if (HWND target = ::FindWindowExA(main, nullptr, "Button", caption)) ::SendMessageA(target, BM_CLICK, 0, 0);
}

void CDlgAssaist::OnOtherType() { OpenSupportMail(); }
void CDlgAssaist::OnManualPage() { OpenWebPage("/recovery2/manual.htm"); }
void CDlgAssaist::OnFeedback() { OpenWebPage("/recovery2/sendfeedback.html"); }

void CDlgAssaist::UpdateEnabled() {
    const bool enable = !g_bWorkerBusy.load() && m_bEnabled;
    for (HWND control : m_followers) {
        if (control && (::IsWindowEnabled(control) != FALSE) != enable) ::EnableWindow(control, enable);
    }
}

void CDlgAssaist::OnTimer(UINT_PTR id) {
    if (m_bFirstTick) {
        m_bFirstTick = 0;
        ShowFastScanAdvice();
    }
    if (m_nLayoutMode == 2) {
        const std::string text =
            g_bWorkerBusy.load()
                ? "  " + FormatWithThousands(static_cast<long long>(g_nFilesFound.load())) + " files found\r\n\r\n"
                : std::string(kNotFoundText);
        char current[512] = {};
        ::GetWindowTextA(m_hAdvice, current, sizeof current);
        if (text != current) ::SetWindowTextA(m_hAdvice, text.c_str());
    }
    UpdateEnabled();
    CDialog::OnTimer(id);
}

BOOL CDlgAssaist::OnEraseBkgnd(CDC* dc) {
    CRect r;
    GetClientRect(&r);
    dc->FillSolidRect(&r, kPanelBackground);
    return TRUE;
}

BOOL CDlgAssaist::PreTranslateMessage(MSG* msg) {
    if (IsKeyDownOf(msg, {VK_ESCAPE, VK_PRIOR, VK_NEXT, VK_RETURN, VK_UP, VK_DOWN})) return TRUE;
    return CDialog::PreTranslateMessage(msg);
}
