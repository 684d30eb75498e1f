// The "Deep Scan Setting" dialog: a check tree of six groups of carvable file
// types. OK hands the ticked types to the recovery engine and closes only when
// at least one is ticked.
#pragma once

#include "afx/Afx.h"
#include "controls/HyperLink.h"
#include "controls/MutiTreeCtrl2.h"
#include "controls/XPButton.h"

class CDLGDeepFileType : public CDialog {
public:
    explicit CDLGDeepFileType(CWnd* parent = nullptr);
    BOOL PreTranslateMessage(MSG* msg) override;
    // Hands the ticked types to g_FileRecovery (always) and answers 1 when at
    // least one type is ticked.
    BYTE CollectSelectedFileTypes();
    CMutiTreeCtrl2& GetTree() { return m_tree; }

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void FillFileTypeTree();
    BOOL OnEraseBkgnd(CDC* dc);
    HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlType);
    DECLARE_MESSAGE_MAP()

private:
    CBrush m_brushFace;
    CFont m_font;
    CImageList m_stateImages;
    CStatic m_explanation;
    CMutiTreeCtrl2 m_tree;
    CHyperLink m_link;
    CXPButton m_btnOk;
    CXPButton m_btnCancel;
};
