/*
 * Puts up a fixed-size picture under a wait cursor and, through the polling of its base class,
 * waits for the engine's rescan flag.
 */
#include "dialogs/DLGReload.h"

#include "afx/AfxShowNow.h"
#include "dialogs/MainCaption.h"
#include "engine/disk/DiskEngineTables.h"
#include "res/Resource.h"

namespace {

constexpr int kPictureWidth = 400;
constexpr int kPictureHeight = 202;

}  // namespace

CDLGReload::CDLGReload(CWnd* parent) : CPolledDialog(IDD_RELOAD, parent) {}

BEGIN_MESSAGE_MAP(CDLGReload, CPolledDialog)
    ON_WM_SETCURSOR()
END_MESSAGE_MAP()

void CDLGReload::PreparePoll() {
    AfxShowWaitCursor();
    SetWindowText(kMainCaption);
    SetWindowPos(nullptr, 0, 0, kPictureWidth, kPictureHeight, SWP_NOMOVE | SWP_NOZORDER);
    ::MoveWindow(::GetDlgItem(m_hWnd, IDC_RELOAD_PICTURE), 0, 0, kPictureWidth, kPictureHeight, TRUE);
}

bool CDLGReload::PollWorkDone() { return g_bRescanDone.load() == 1; }

BOOL CDLGReload::OnSetCursor(CWnd*, UINT, UINT) {
    // Windows asks again whenever the mouse moves over the box, and the default answer would bring
    // the arrow back; TRUE ends the handling here.
    AfxShowWaitCursor();
    return TRUE;
}
