// The "Devices" volume chooser: lists the recovery engine's drive table and
// lets the user pick one volume; the caller reads the pick afterwards.
#pragma once

#include "afx/Afx.h"
#include "controls/SkinListCtrl.h"
#include "controls/XPButton.h"

class CDLGDriverDataRecovery : public CDialog {
public:
    explicit CDLGDriverDataRecovery(CWnd* parent = nullptr);
    BOOL PreTranslateMessage(MSG* msg) override;
    // Writes the chosen letter, its colon and a terminating zero into `out`
    // (at least 3 characters); an empty text when nothing was chosen. Returns 2.
    int GetSelectedVolume(char* out) const;
    CSkinListCtrl& GetList() { return m_list; }

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnPaint();
    BOOL OnEraseBkgnd(CDC* dc);
    DECLARE_MESSAGE_MAP()

private:
    void FillList();
    void LayOut();

    char m_szVolume[3] = {};
    CFont m_font;
    CImageList m_images;
    CXPButton m_btnOk;
    CXPButton m_btnCancel;
    CSkinListCtrl m_list;
};
