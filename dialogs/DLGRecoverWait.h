// A plain wait dialog with one bar that follows the maintenance counters and
// ends when the worker clears the busy flag.
#pragma once

#include "dialogs/PolledDialog.h"

class CDLGRecoverWait : public CPolledDialog {
public:
    explicit CDLGRecoverWait(CWnd* parent = nullptr);

protected:
    void DoDataExchange(CDataExchange* dx) override;

private:
    void PreparePoll() override { m_progress.SetRange32(0, 100); }
    bool PollWorkDone() override;

    CProgressCtrl m_progress;
};
