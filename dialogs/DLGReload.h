// The reload box: covers the main window while the disk engine reads the
// disks again after a write, and ends when the rescan is done.
#pragma once

#include "dialogs/PolledDialog.h"

class CDLGReload : public CPolledDialog {
public:
    explicit CDLGReload(CWnd* parent = nullptr);

private:
    void PreparePoll() override;
    bool PollWorkDone() override;
};
