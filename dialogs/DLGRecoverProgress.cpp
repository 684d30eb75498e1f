/*
 * Shows the progress of a worker that it follows only through shared globals: the operation code,
 * the counter and total, the label texts and the busy flag. A 10 ms timer moves the bar and the
 * caption, and a one-second timer writes the current file or the remaining time. Either tick
 * closes the dialog through Finish once g_bWorkerBusy is false, so that flag must be up before the
 * first tick. Stop goes the other way: OnCancel raises the stop flags and closes at once.
 */
#include "dialogs/DLGRecoverProgress.h"

#include <string>

#include "afx/AfxShowNow.h"
#include "controls/TitleBanner.h"
#include "dialogs/DialogKeys.h"
#include "dialogs/DialogProgressState.h"
#include "dialogs/ProgressCaption.h"
#include "dialogs/ProgressText.h"
#include "engine/common/ProgressState.h"
#include "res/Resource.h"

namespace {

constexpr UINT_PTR kProgressTimer = 1;
constexpr UINT kProgressMs = 10;
constexpr UINT_PTR kTextTimer = 2;
constexpr UINT kTextMs = 1000;
// Values of g_nOperationCode that are treated apart here. Any other code gets the bar, the
// remaining time and a Stop button.
constexpr int kRecovering = 2;
constexpr int kBuildingTree = 3;
constexpr int kReset = 4;
constexpr int kRelease = 5;
constexpr int kBannerHeight = 49;

// Reads at most 511 characters; the zeroed buffer turns a failed read into an empty string.
std::string ItemText(HWND dialog, int id) {
    char current[512] = {};
    ::GetDlgItemTextA(dialog, id, current, sizeof current);
    return current;
}

// The poll comes here every 10 ms: setting an unchanged text each time would repaint the label
// over and over.
void SetTextIfChanged(HWND dialog, int id, const std::string& text) {
    if (text != ItemText(dialog, id)) ::SetDlgItemTextA(dialog, id, text.c_str());
}

void HorizontalLine(CDC& dc, int left, int right, int y, COLORREF colour) {
    CPen pen;
    pen.CreatePen(PS_SOLID, 1, colour);
    HGDIOBJ oldPen = dc.SelectObject(&pen);
    dc.MoveTo(left, y);
    dc.LineTo(right, y);
    // The pen must leave the DC before its destructor runs, as GDI does not delete an object that
    // is still selected.
    dc.SelectObject(oldPen);
}

}  // namespace

CDLGRecoverProgress::CDLGRecoverProgress(CWnd* parent) : CDialog(IDD_RECOVER_PROGRESS, parent) {
    // OnCancel sets this mark; cleared here, a cancel of an earlier dialog is not taken for one of
    // this dialog.
    g_bStepAborted = false;
}

BEGIN_MESSAGE_MAP(CDLGRecoverProgress, CDialog)
    ON_WM_TIMER()
    ON_WM_PAINT()
    ON_MESSAGE(WM_NCHITTEST, OnNcHitTestMessage)
END_MESSAGE_MAP()

void CDLGRecoverProgress::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_PROGRESS_ELAPSED, m_staticElapsed);
    DDX_Control(dx, IDC_PROGRESS_REMAINING, m_staticRemaining);
}

BOOL CDLGRecoverProgress::OnInitDialog() {
    CDialog::OnInitDialog();
    // Emptied before the timers start, or the first poll would copy an earlier run's texts into
    // the labels.
    g_strElapsedLabel.set("");
    g_strTimeRemaining.set("");
    ::SetDlgItemTextA(m_hWnd, IDC_PROGRESS_ELAPSED, "");
    ::SetDlgItemTextA(m_hWnd, IDC_PROGRESS_REMAINING, "");
    SendDlgItemMessageA(m_hWnd, IDC_PROGRESS_BAR, PBM_SETRANGE32, 0, 100);
    const int code = g_nOperationCode.load();
    m_strTitle = BannerTitle(code, m_strDevice.str());
    // These two operations offer no Stop button, and PreTranslateMessage swallows Esc for every
    // operation.
    if (code == kReset || code == kRelease) ::ShowWindow(::GetDlgItem(m_hWnd, IDCANCEL), SW_HIDE);
    m_bActive = 1;
    m_bLayoutPending = 1;
    SetTimer(kProgressTimer, kProgressMs, nullptr);
    SetTimer(kTextTimer, kTextMs, nullptr);
    return TRUE;
}

void CDLGRecoverProgress::ShowModalWindow() {
    // Laid out, captioned and painted before the screen shows any of it: the
    // first frame is not the template's, rearranged a tick later.
    if (m_bLayoutPending) {
        // OnTimer tests the same flag: whichever comes first does the layout, and it is done once.
        m_bLayoutPending = 0;
        LayOut();
    }
    ShowProgress();
    AfxShowPainted(m_hWnd, true);
}

void CDLGRecoverProgress::LayOut() {
    CPoint origin(0, 0);
    ClientToScreen(&origin);
    SetWindowPos(nullptr, origin.x, origin.y, 500, 150, SWP_NOZORDER | SWP_NOACTIVATE);
    // Read after the resize, since every place below is measured from the new client area.
    CRect c;
    GetClientRect(&c);
    auto place = [this](int id, int l, int t, int r, int b) {
        ::MoveWindow(::GetDlgItem(m_hWnd, id), l, t, r - l, b - t, TRUE);
    };
    place(IDC_PROGRESS_BAR, c.left, c.top + 53, c.right, c.top + 73);
    place(IDC_PROGRESS_ELAPSED, c.left, c.top + 76, c.right, c.top + 96);
    place(IDC_PROGRESS_REMAINING, c.left, c.top + 96, c.Width() / 2, c.top + 116);
    // The button is 60 wide and ends 10 short of the right edge: 430 to 490 in a client area 500
    // wide. The remaining time keeps to the left half and so stays clear of it.
    place(IDCANCEL, c.right - 70, c.top + 98, c.right - 10, c.top + 118);
}

// During a recovery or a tree build with a current file, the once-a-second
// file text owns the elapsed label: copying the elapsed text over it on every
// poll would wipe that text (and the notice's animation) within 10 ms.
bool CDLGRecoverProgress::CurrentFileOwnsElapsedLabel() const {
    const int code = g_nOperationCode.load();
    return (code == kRecovering || code == kBuildingTree) && !g_szCurrentFile.get().empty();
}

void CDLGRecoverProgress::ShowProgress() {
    // Counter and total are loaded once, so the bar and the caption of one poll are worked out
    // from the same pair even while the worker moves on.
    const std::uint64_t counter = g_nWorkCounter.load();
    const std::uint64_t total = g_nProgressTotal.load();
    const int code = g_nOperationCode.load();
    SendDlgItemMessageA(m_hWnd, IDC_PROGRESS_BAR, PBM_SETPOS, static_cast<WPARAM>(ProgressPercent(counter, total)), 0);
    if (!CurrentFileOwnsElapsedLabel()) SetTextIfChanged(m_hWnd, IDC_PROGRESS_ELAPSED, g_strElapsedLabel.get());
    if (code == kReset || code == kRelease) {
        CRect banner;
        GetClientRect(&banner);
        banner.bottom = banner.top + kBannerHeight;
        // FALSE leaves the old pixels for OnPaint to draw over; erasing them first on every poll
        // would flicker.
        InvalidateRect(&banner, FALSE);
    }
    if (!m_bActive) return;
    SetWindowText(ProgressCaption(code, counter, total).c_str());
}

void CDLGRecoverProgress::ShowCurrentFile() {
    const int code = g_nOperationCode.load();
    if (code != kRecovering && code != kBuildingTree) {
        const std::string remaining =
            RemainingTimeText(g_strTimeRemaining.get(), g_nWorkCounter.load(), g_nProgressTotal.load());
        SetTextIfChanged(m_hWnd, IDC_PROGRESS_REMAINING, remaining);
        return;
    }
    const std::string file = g_szCurrentFile.get();
    // With no current file the label is left to ShowProgress, which then copies the elapsed text
    // into it.
    if (file.empty()) return;
    // The notice is animated: each step is worked out from the text now in the label, so the label
    // itself holds the animation's state, and it moves on once a second.
    if (code == kRecovering && IsClusterLinkNotice(file)) {
        ::SetDlgItemTextA(m_hWnd, IDC_PROGRESS_ELAPSED,
                          NextClusterLinkText(ItemText(m_hWnd, IDC_PROGRESS_ELAPSED)).c_str());
        return;
    }
    SetTextIfChanged(m_hWnd, IDC_PROGRESS_ELAPSED, file);
}

void CDLGRecoverProgress::Finish() {
    SendDlgItemMessageA(m_hWnd, IDC_PROGRESS_BAR, PBM_SETPOS, 100, 0);
    // Whatever waits to be painted, the full bar among it, is painted before
    // the dialog goes: its last frame is whole too.
    ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    // Ends the dialog with IDOK, where Stop ends it with IDCANCEL.
    OnOK();
}

void CDLGRecoverProgress::OnTimer(UINT_PTR id) {
    if (m_bLayoutPending) {
        m_bLayoutPending = 0;
        LayOut();
    }
    if (id == kProgressTimer) ShowProgress();
    else if (id == kTextTimer) ShowCurrentFile();
    // Checked after the update, so the last values are shown before the dialog closes.
    if (!g_bWorkerBusy.load()) return Finish();
    CDialog::OnTimer(id);
}

void CDLGRecoverProgress::OnPaint() {
    CPaintDC dc(this);
    CRect c;
    GetClientRect(&c);
    TitleBannerParams p;
    CDC mem;
    p.pDC = &dc;
    p.pMemDC = &mem;
    p.rcBanner = CRect(c.left, c.top, c.right, c.top + kBannerHeight);
    // A 32 by 32 square for the picture; the title starts 10 to the right of it, at 48 when the
    // client area starts at 0.
    p.rcPicture = CRect(c.left + 6, c.top + 8, c.left + 38, c.top + 40);
    p.strTitle = m_strTitle;
    p.nTextLeft = p.rcPicture.right + 10;
    p.crFrom = RGB(102, 153, 204);
    p.crTo = RGB(51, 153, 204);
    p.nDirection = 3;
    p.bBold = 1;
    g_TitleBanner.SetLightText(0);
    g_TitleBanner.Draw(p);
    // Drawn after the banner, which would otherwise cover it; if the icon does not load, the
    // banner stands without it.
    if (HICON icon = ::LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCEA(IDI_DEVICES_BANNER)))
        dc.DrawIcon(c.left + 6, c.top + 8, icon);
    // A grey line with a white one under it makes an etched edge between the banner, which ends
    // above row 49, and the bar, which starts at 53.
    HorizontalLine(dc, c.left, c.right, 50, RGB(160, 160, 164));
    HorizontalLine(dc, c.left, c.right, 51, RGB(255, 255, 255));
}

LRESULT CDLGRecoverProgress::OnNcHitTestMessage(WPARAM, LPARAM lp) {
    // Passing the client area off as a caption lets the user drag the dialog by its surface; the
    // Stop button is a window of its own and still gets its clicks.
    if (HitsClientArea(*this, lp)) return HTCAPTION;
    return Default();
}

void CDLGRecoverProgress::OnCancel() {
    // Both flags are up before the dialog ends, so code that runs after it finds them set. Nothing
    // here waits for g_bWorkerBusy to fall: the worker may still be running when the dialog is
    // gone.
    g_bStopRequested = true;
    g_bStepAborted = true;
    CDialog::OnCancel();
}

BOOL CDLGRecoverProgress::PreTranslateMessage(MSG* msg) {
    // No key ends the dialog; only the worker or Stop does.
    if (IsKeyDownOf(msg, {VK_ESCAPE, VK_RETURN, VK_PRIOR, VK_NEXT, VK_UP, VK_DOWN})) return TRUE;
    return CDialog::PreTranslateMessage(msg);
}
