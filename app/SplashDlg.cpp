#include "app/SplashDlg.h"

#include "afx/AfxShowNow.h"
#include "app/AppGlobals.h"
#include "engine/disk/StartupFacts.h"
#include "res/Resource.h"

namespace {
constexpr UINT_PTR kScanDoneTimer = 1;
constexpr UINT kScanDoneMs = 10;
constexpr COLORREF kSplashBackground = 0xE3E4CD;
}  // namespace

CSplashDlg::CSplashDlg(CWnd* parent) : CDialog(IDD_SPLASH, parent) {}

BEGIN_MESSAGE_MAP(CSplashDlg, CDialog)
    ON_WM_TIMER()
    ON_WM_ERASEBKGND()
    ON_WM_SETCURSOR()
END_MESSAGE_MAP()

BOOL CSplashDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    CRect r;
    GetWindowRect(&r);
    SetWindowPos(nullptr, r.left, r.top, 400, 300, SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowText(kMainCaption);
    SetTimer(kScanDoneTimer, kScanDoneMs, nullptr);
    AfxShowWaitCursor();
    // The splash stands while the disks are enumerated: when that was done
    // before it could show, it ends unseen and the main window comes sooner.
    if (g_bScanDone.load() == 1) OnOK();
    return TRUE;
}

void CSplashDlg::OnTimer(UINT_PTR id) {
    if (g_bScanDone.load() == 1) OnOK();
    CDialog::OnTimer(id);
}

BOOL CSplashDlg::OnEraseBkgnd(CDC* dc) {
    CRect r;
    GetClientRect(&r);
    r.InflateRect(3, 3);
    dc->FillSolidRect(&r, kSplashBackground);
    return TRUE;
}

BOOL CSplashDlg::OnSetCursor(CWnd*, UINT, UINT) {
    AfxShowWaitCursor();
    return TRUE;
}

BOOL CSplashDlg::PreTranslateMessage(MSG* msg) {
    // Only the worker's done flag ends the splash.
    if (msg->message == WM_KEYDOWN) {
        switch (msg->wParam) {
            case VK_ESCAPE:
            case VK_RETURN:
            case VK_UP:
            case VK_DOWN: return TRUE;
            default: break;
        }
    }
    return CDialog::PreTranslateMessage(msg);
}
