// A plain wait dialog with one bar that follows the maintenance counters and
// ends when the worker clears the busy flag.
#pragma once

#include "dialogs/PolledDialog.h"

class CDLGRecoverWait : public CPolledDialog {
public:
    explicit CDLGRecoverWait(CWnd* parent = nullptr);

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnTimer(UINT_PTR id);
    DECLARE_MESSAGE_MAP()

private:
    CProgressCtrl m_progress;
};
