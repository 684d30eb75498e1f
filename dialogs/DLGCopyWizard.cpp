#include "dialogs/DLGCopyWizard.h"

#include "controls/DiskMapPick.h"
#include "dialogs/DLGCopyDisk.h"
#include "dialogs/DLGCopyPartition.h"
#include "dialogs/DialogLook.h"
#include "engine/disk/DiskEngineTables.h"
#include "engine/disk/MyPartition.h"
#include "res/DataBackupResource.h"

namespace {

constexpr COLORREF kChooserFace = RGB(250, 250, 250);
constexpr int kChooserBandLine = 50;
constexpr WizardLook kChooserLook = {
    "Data Backup Wizard.", RGB(102, 153, 204), RGB(51, 102, 204), IDI_COPY_BANNER, 24, 64, kChooserBandLine};

}  // namespace

BEGIN_MESSAGE_MAP(CDLGCopyWizard, CWizardDialog)
    ON_BN_CLICKED(IDC_DB_COPY_DISK, OnRadioCopyDisk)
    ON_BN_CLICKED(IDC_DB_COPY_PARTITION, OnRadioCopyPartition)
    ON_WM_ERASEBKGND()
    ON_WM_CTLCOLOR()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

CDLGCopyWizard::CDLGCopyWizard(CWnd* parent) : CWizardDialog(IDD_DATA_BACKUP, parent, kChooserLook) {}

void CDLGCopyWizard::DoDataExchange(CDataExchange* dx) {
    DDX_Control(dx, IDOK, m_btnNext);
    DDX_Control(dx, IDCANCEL, m_btnCancel);
    DDX_Control(dx, IDC_DB_COPY_DISK, m_radioCopyDisk);
    DDX_Control(dx, IDC_DB_COPY_PARTITION, m_radioCopyPartition);
}

BOOL CDLGCopyWizard::OnInitDialog() {
    CDialog::OnInitDialog();
    m_brushFace.CreateSolidBrush(kChooserFace);
    m_brushBand.CreateSolidBrush(kDialogButtonBand);
    m_brushLine.CreateSolidBrush(kDialogLine);
    CRect c;
    GetClientRect(&c);
    const CRect disk(c.left + 10, c.top + 84, c.right - 10, c.top + 104);
    m_radioCopyDisk.MoveWindow(&disk);
    const CRect partition(c.left + 10, c.top + 114, c.right - 10, c.top + 134);
    m_radioCopyPartition.MoveWindow(&partition);
    m_radioCopyDisk.SetCheck(BST_UNCHECKED);
    m_radioCopyPartition.SetCheck(BST_CHECKED);
    // A disk is copied onto another one: with one disk there is none.
    if (g_MyPartition.GetDiskCount() <= 1) m_radioCopyDisk.EnableWindow(FALSE);
    return TRUE;
}

void CDLGCopyWizard::OnRadioCopyDisk() {
    m_radioCopyDisk.SetCheck(BST_CHECKED);
    m_radioCopyPartition.SetCheck(BST_UNCHECKED);
}

void CDLGCopyWizard::OnRadioCopyPartition() {
    m_radioCopyPartition.SetCheck(BST_CHECKED);
    m_radioCopyDisk.SetCheck(BST_UNCHECKED);
}

void CDLGCopyWizard::OnOK() {
    CDLGCopyDisk copyDisk(this);
    CDLGCopyPartition copyPartition(this);
    if (m_radioCopyDisk.GetCheck() == BST_CHECKED) {
        // The Disk Copy wizard's map only shows a disk: clicks in it are ignored.
        g_bDiskMapLocked = 1;
        g_bCopyConfirm = 0;
        g_nMapCurDisk = 0;
        copyDisk.DoModal();
    } else {
        g_nMapCurDisk = 0;
        copyPartition.DoModal();
    }
    g_bDiskMapLocked = 0;
    CDialog::OnOK();
}

void CDLGCopyWizard::OnCancel() { CDialog::OnCancel(); }

BOOL CDLGCopyWizard::OnEraseBkgnd(CDC* dc) {
    CRect c;
    GetClientRect(&c);
    const int line = c.bottom - kChooserBandLine;
    dc->FillSolidRect(c.left, c.top, c.Width(), line - c.top, kChooserFace);
    dc->FillSolidRect(c.left, line, c.Width(), 1, kDialogLine);
    dc->FillSolidRect(c.left, line + 1, c.Width(), c.bottom - line - 1, kDialogButtonBand);
    return TRUE;
}

HBRUSH CDLGCopyWizard::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlType) {
    const int id = wnd ? wnd->GetDlgCtrlID() : 0;
    if (id != IDC_DB_COPY_DISK && id != IDC_DB_COPY_PARTITION) return CDialog::OnCtlColor(dc, wnd, ctlType);
    dc->SetBkMode(TRANSPARENT);
    return m_brushFace;
}

void CDLGCopyWizard::OnDestroy() {
    m_brushFace.DeleteObject();
    m_brushBand.DeleteObject();
    m_brushLine.DeleteObject();
    CDialog::OnDestroy();
}
