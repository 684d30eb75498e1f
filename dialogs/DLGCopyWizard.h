// The "Data Backup" chooser: the user picks "Copy Disk" or "Copy Partition",
// presses "Next", and the chosen wizard runs; the chooser closes when it ends.
#pragma once

#include "afx/Afx.h"
#include "controls/XPButton.h"
#include "dialogs/WizardDialog.h"

class CDLGCopyWizard : public CWizardDialog {
public:
    explicit CDLGCopyWizard(CWnd* parent = nullptr);

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnRadioCopyDisk();
    void OnRadioCopyPartition();
    // The chooser's face is lighter than the other wizards'.
    BOOL OnEraseBkgnd(CDC* dc);
    HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlType);
    void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    CXPButton m_btnNext;
    CXPButton m_btnCancel;
    CButton m_radioCopyDisk;
    CButton m_radioCopyPartition;
    CBrush m_brushFace;
    CBrush m_brushBand;
    CBrush m_brushLine;
};
