// The small scan progress dialog: runs while a worker has the busy flag up
// (the release at exit, the reset when the partition explorer closes).
#pragma once

#include "afx/Afx.h"
#include "controls/SteadyLabel.h"

class CDLGRecoverProgress : public CDialog {
public:
    explicit CDLGRecoverProgress(CWnd* parent = nullptr);
    BOOL PreTranslateMessage(MSG* msg) override;

protected:
    bool WaitsForUser() const override { return false; }
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void ShowModalWindow() override;
    void OnCancel() override;
    void OnTimer(UINT_PTR id);
    void OnPaint();
    LRESULT OnNcHitTestMessage(WPARAM wp, LPARAM lp);
    DECLARE_MESSAGE_MAP()

private:
    void LayOut();
    void ShowProgress();
    void ShowCurrentFile();
    bool CurrentFileOwnsElapsedLabel() const;
    void Finish();

    BYTE m_bLayoutPending = 0;
    // Fills the scan titles; nothing sets it yet.
    CString m_strDevice;
    BYTE m_bActive = 0;
    CString m_strTitle;
    // The elapsed time (or the file) and the time remaining: a new text
    // reaches the screen whole, never as an erased label first.
    CSteadyLabel m_staticElapsed;
    CSteadyLabel m_staticRemaining;
};
