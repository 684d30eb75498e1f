// The splash shown while the disk engine enumerates the disks.
#pragma once

#include "afx/Afx.h"

class CSplashDlg : public CDialog {
public:
    explicit CSplashDlg(CWnd* parent = nullptr);
    BOOL PreTranslateMessage(MSG* msg) override;

protected:
    bool WaitsForUser() const override { return false; }
    BOOL OnInitDialog() override;
    void OnTimer(UINT_PTR id);
    BOOL OnEraseBkgnd(CDC* dc);
    DECLARE_MESSAGE_MAP()
};
