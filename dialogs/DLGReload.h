// The reload box: covers the main window while the disk engine reads the
// disks again after a write, and ends when the rescan is done. The wait
// cursor shows while it stands: a listing of large volumes takes a while.
#pragma once

#include "dialogs/PolledDialog.h"

class CDLGReload : public CPolledDialog {
public:
    explicit CDLGReload(CWnd* parent = nullptr);

protected:
    BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
    DECLARE_MESSAGE_MAP()

private:
    void PreparePoll() override;
    bool PollWorkDone() override;
};
