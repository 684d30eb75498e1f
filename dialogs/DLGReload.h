// The reload box: covers the main window while the disk engine reads the
// disks again after a write, and ends when the rescan is done.
#pragma once

#include "dialogs/PolledDialog.h"

class CDLGReload : public CPolledDialog {
public:
    explicit CDLGReload(CWnd* parent = nullptr);

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnTimer(UINT_PTR id);
    DECLARE_MESSAGE_MAP()

private:
    CStatic m_picture;
};
