// A dialog that watches a worker: it polls on a 10 ms timer, ends with OK on
// the tick that finds the work done (unseen when the work was done before it
// could show), and ignores Esc, Enter and the arrow keys, so no key ends it
// before then.
#pragma once

#include "afx/Afx.h"

class CPolledDialog : public CDialog {
public:
    using CDialog::CDialog;
    BOOL PreTranslateMessage(MSG* msg) override;

protected:
    bool WaitsForUser() const override { return false; }
    BOOL OnInitDialog() override;
    void ShowModalWindow() override;
    void OnTimer(UINT_PTR id);
    DECLARE_MESSAGE_MAP()

private:
    // Sets the window up before the first tick.
    virtual void PreparePoll() = 0;
    // Called on every tick: shows how far the work is and says whether it is done.
    virtual bool PollWorkDone() = 0;
};
