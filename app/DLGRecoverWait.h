// A plain wait dialog with one bar that follows the maintenance counters and
// ends when the worker clears the busy flag.
#pragma once

#include "afx/Afx.h"

class CDLGRecoverWait : public CDialog {
public:
    explicit CDLGRecoverWait(CWnd* parent = nullptr);
    BOOL PreTranslateMessage(MSG* msg) override;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnTimer(UINT_PTR id);
    DECLARE_MESSAGE_MAP()

private:
    CProgressCtrl m_progress;
};
