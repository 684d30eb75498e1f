// The main window's wait box: a modeless borderless box that shows one line
// while the main window is busy; it paints itself at once whenever it is shown.
#pragma once

#include "afx/Afx.h"

class CDLGReading : public CDialog {
public:
    explicit CDLGReading(CWnd* parent = nullptr);
    BOOL PreTranslateMessage(MSG* msg) override;

protected:
    BOOL OnInitDialog() override;
    void OnPaint();
    LRESULT OnShowWindowMessage(WPARAM wp, LPARAM lp);
    LRESULT OnWindowPosChangedMessage(WPARAM wp, LPARAM lp);
    HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlType);
    void OnTimer(UINT_PTR id) { CDialog::OnTimer(id); }
    DECLARE_MESSAGE_MAP()

private:
    void PaintNow();

    CString m_strText;
    CFont m_font;
};
