#include "dialogs/DLGReload.h"

#include "dialogs/MainCaption.h"
#include "engine/disk/DiskEngineTables.h"
#include "res/Resource.h"

namespace {

constexpr int kPictureWidth = 400;
constexpr int kPictureHeight = 202;

}  // namespace

CDLGReload::CDLGReload(CWnd* parent) : CPolledDialog(IDD_RELOAD, parent) {}

BEGIN_MESSAGE_MAP(CDLGReload, CPolledDialog)
    ON_WM_TIMER()
END_MESSAGE_MAP()

void CDLGReload::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_RELOAD_PICTURE, m_picture);
}

BOOL CDLGReload::OnInitDialog() {
    CDialog::OnInitDialog();
    SetWindowText(kMainCaption);
    SetWindowPos(nullptr, 0, 0, kPictureWidth, kPictureHeight, SWP_NOMOVE | SWP_NOZORDER);
    StartPolling();
    ::MoveWindow(m_picture.m_hWnd, 0, 0, kPictureWidth, kPictureHeight, TRUE);
    return TRUE;
}

void CDLGReload::OnTimer(UINT_PTR id) {
    if (g_bRescanDone.load() == 1) {
        OnOK();
        return;
    }
    CDialog::OnTimer(id);
}
