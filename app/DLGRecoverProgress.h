// The small scan progress dialog: runs while a worker has the busy flag up.
#pragma once

#include <cstdint>

#include "afx/Afx.h"

class CDLGRecoverProgress : public CDialog {
public:
    explicit CDLGRecoverProgress(CWnd* parent = nullptr);

protected:
    BOOL OnInitDialog() override;
    void OnTimer(UINT_PTR id);
    void OnStop();
    DECLARE_MESSAGE_MAP()
};

// "Releasing all variables" and the other operation names, by operation code.
const char* OperationName(int code);
// The percentage a counter stands for; a total of 0 counts as nothing done.
int ProgressPercent(std::uint64_t counter, std::uint64_t total);
