// The side panel's container: a header strip over the scrolling inner panel,
// kept beside the main window's left edge.
#pragma once

#include <memory>

#include "afx/Afx.h"
#include "app/DlgAssaist.h"

class CDLGAssaistmain : public CDialog {
public:
    explicit CDLGAssaistmain(CWnd* parent = nullptr);
    BOOL PreTranslateMessage(MSG* msg) override;

    void PlacePanel();
    int ShowPanelControl(int id, int show);
    int EnablePanel(BYTE enabled);
    void ShowFastScanAdvice() {
        if (m_pPanel) m_pPanel->ShowFastScanAdvice();
    }
    void ShowFullScanAdvice() {
        if (m_pPanel) m_pPanel->ShowFullScanAdvice();
    }
    void ShowDeepScanAdvice() {
        if (m_pPanel) m_pPanel->ShowDeepScanAdvice();
    }
    void ShowMoreHelp() {
        if (m_pPanel) m_pPanel->ShowMoreHelp();
    }

protected:
    BOOL OnInitDialog() override;
    void OnPaint();
    LRESULT OnMoveMessage(WPARAM wp, LPARAM lp);
    LRESULT OnNcHitTestMessage(WPARAM wp, LPARAM lp);
    DECLARE_MESSAGE_MAP()

private:
    BYTE m_bCreated = 0;
    BYTE m_bEnabled = 1;
    std::unique_ptr<CDlgAssaist> m_pPanel;
};
