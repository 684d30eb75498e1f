// A dialog that watches a worker: it polls on a 10 ms timer and ignores Esc,
// Enter and the arrow keys, so no key ends it before the work is done.
#pragma once

#include "afx/Afx.h"

class CPolledDialog : public CDialog {
public:
    using CDialog::CDialog;
    BOOL PreTranslateMessage(MSG* msg) override;

protected:
    // Starts the 10 ms poll that calls OnTimer.
    void StartPolling();
};
