// CTipDlg: the "Tip of the Day" dialog: one tip at a time from "Tips.txt"
// beside the program, its place kept in the application's profile.
#pragma once

#include "afx/Afx.h"

#include <fstream>

class CTipDlg : public CDialog {
public:
    explicit CTipDlg(CWnd* parent = nullptr);
    ~CTipDlg() override;
    const CString& GetTipText() const { return m_strTipText; }
    const CString& GetHeadText() const { return m_strHeadText; }
    const CString& GetFootText() const { return m_strFootText; }
    int GetTipHelpId() const { return m_nTipHelpId; }
    BOOL PreTranslateMessage(MSG* msg) override;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnNextTip();
    void OnTellMeMore();
    HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlType);
    void OnPaint();
    DECLARE_MESSAGE_MAP()

private:
    void GetNextTipString();
    void UpdateTellMeMore();
    static CString ProgramFolder();

    CButton m_chkShowTips;
    int m_bShowAtStart = 1;
    CString m_strTipText;
    CString m_strFootText;
    CString m_strHeadText;
    std::ifstream m_tipsFile;
    int m_nTipHelpId = 0;
    CFont m_headFont;  // lives as long as the dialog, so the header keeps it
};
