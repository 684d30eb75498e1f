// The inner side panel: advice texts by mode and shortcut buttons that press
// the main window's own buttons.
#pragma once

#include <string>
#include <vector>

#include "afx/Afx.h"
#include "controls/ButtonST/BtnSTast.h"
#include "controls/HyperLink.h"

// Shortcut clicks all end in ClickThrough. Scrolling rests on three fields: the content height in
// m_rcContent, the visible height in m_nPageHeight and the current offset in m_nScrollPos. The
// scroll bar and the mouse drag both move the content through ScrollTo, so offset, bar and child
// controls stay in step.
class CDlgAssaist : public CDialog {
public:
    explicit CDlgAssaist(CWnd* parent = nullptr);
    BOOL PreTranslateMessage(MSG* msg) override;
    // Only stores the flag and returns 1 whatever the value. The hit test and the start of a drag
    // read it when their next message arrives.
    BYTE SetPanelEnabled(BYTE enabled) {
        m_bEnabled = enabled;
        return 1;
    }

    void ShowFastScanAdvice();
    void ShowFullScanAdvice();
    void ShowDeepScanAdvice();
    void ShowMoreHelp();

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    // Left empty so that Enter does not reach CDialog::OnOK, which would end the dialog and hide
    // the panel.
    void OnOK() override {}
    void OnTimer(UINT_PTR id);
    BOOL OnEraseBkgnd(CDC* dc);
    HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlType);
    LRESULT OnNcHitTestMessage(WPARAM wp, LPARAM lp);
    // Scrolling by the scroll bar and by dragging the content.
    LRESULT OnVScrollMessage(WPARAM wp, LPARAM lp);
    void OnSize(UINT type, int cx, int cy);
    void OnLButtonDown(UINT flags, CPoint point);
    void OnMouseMove(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnKillFocus(CWnd* next);
    void OnFastScan() { ClickThrough("Fast Scan", true); }
    void OnFullScan() { ClickThrough("Full Scan", true); }
    void OnVolumeDeepScan() { ClickThrough("Volume Deep Scan", true); }
    void OnDiskDeepScan() { ClickThrough("Disk Deep Scan", true); }
    void OnPartitionRecovery() { ClickThrough("Partition Recovery", true); }
    void OnDiskCopy() { ClickThrough("Disk Copy", true); }
    // Uses the same caption as OnFullScan, but passes false for needsEnabled.
    void OnChangeFilter() { ClickThrough("Full Scan", false); }
    void OnOtherType();
    void OnManualPage();
    void OnFeedback();
    DECLARE_MESSAGE_MAP()

private:
    struct Stacked {
        int id;
        int gap;
        int height;
    };
    void ApplyLayout(int mode, const char* heading, int headingHeight, std::initializer_list<Stacked> stack,
                     std::initializer_list<int> hidden);
    void ClickThrough(const char* caption, bool needsEnabled);
    void UpdateEnabled();
    void ScrollTo(int position);
    void EndDrag();

    BYTE m_bFirstTick = 0;
    int m_nLayoutMode = 0;
    BYTE m_bEnabled = 1;
    HCURSOR m_hCursorNormal = nullptr;
    HCURSOR m_hCursorDrag = nullptr;
    CRect m_rcContent;
    // Set from the button press until EndDrag, the same span in which the panel holds the mouse
    // capture.
    int m_bDragging = 0;
    // The last mouse point of the drag in client coordinates; it means nothing while m_bDragging
    // is 0.
    CPoint m_ptLast;
    int m_nScrollPos = 0;
    // The client height from the latest WM_SIZE, 0 until the first one arrives.
    int m_nPageHeight = 0;
    CBtnSTast m_buttons[11];
    CHyperLink m_linkContact;
    // The controls the tick enables and disables, and the advice text it
    // writes in the more-help layout.
    std::vector<HWND> m_followers;
    HWND m_hAdvice = nullptr;
};
