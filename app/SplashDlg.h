// The splash shown while the disk engine enumerates the disks, with the wait
// cursor over it: a listing of large volumes takes a while.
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
    BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
    DECLARE_MESSAGE_MAP()
};
