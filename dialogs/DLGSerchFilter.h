// The "Set search filter" dialog: which files a Full Scan lists, by
// extension, size and date. It edits the search-filter settings
// (engine/recovery/SearchFilter.h) and changes them only when the user
// confirms with OK; closing it any other way leaves them as they were.
#pragma once

#include "afx/Afx.h"
#include "afx/DateTimeCtrl.h"
#include "controls/EditEx/EditEx.h"
#include "controls/XPButton.h"

class CDLGSerchFilter : public CDialog {
public:
    explicit CDLGSerchFilter(CWnd* parent = nullptr);
    BOOL PreTranslateMessage(MSG* msg) override;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnRadioSearchAllFiles();
    void OnRadioSearchFilesBelow();
    void OnCheckFileSize();
    void OnCheckTime();
    BOOL OnEraseBkgnd(CDC* dc);
    HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlType);
    DECLARE_MESSAGE_MAP()

private:
    void EnableSizeControls(BOOL enable);
    void EnableTimeControls(BOOL enable);
    void ChooseAllFiles(bool all);

    CBrush m_brushFace;
    CButton m_checkTime;
    CEdit m_editLowerKb;
    CEdit m_editUpperKb;
    CButton m_checkSize;
    CComboBox m_comboTimeKind;
    CDateTimeCtrl m_dateFrom;
    CDateTimeCtrl m_dateTo;
    CButton m_radioAllFiles;
    CButton m_radioFilesBelow;
    CXPButton m_btnOk;
    CEditEx m_editExtensions;
};
