// The Operation Progress dialog: stands in front of the main window while a
// worker runs a scan, a save or a partition operation, shows two bars, their
// percentages and an operation log, and ends when the worker clears the busy
// flag (IDOK) or at Cancel (IDCANCEL, after setting the stop flags).
#pragma once

#include <vector>

#include "afx/Afx.h"
#include "controls/ListMakeSure.h"
#include "controls/SteadyBar.h"
#include "controls/SteadyLabel.h"
#include "controls/XPButton.h"
#include "dialogs/OperationLog.h"
#include "dialogs/ProgressSnapshot.h"

class CDLGMultyProcess : public CDialog {
public:
    explicit CDLGMultyProcess(CWnd* parent = nullptr);

    // The device row: "Hard disk N", or the volume's letter as "E:\".
    int SetDeviceDisk(int disk);
    int SetDeviceVolume(const char* volume);
    // Any other device row ("Hard disk 1 to Hard disk 2").
    int SetDeviceText(const std::string& text);
    // For an operation that writes a disk: Cancel (or Esc) asks the worker to
    // stop and the dialog stays until the worker has ended, so that what it
    // left is known before anything is said of it; DoModal then answers
    // IDCANCEL.
    void EndWithWorker() { m_bEndWithWorker = true; }

    BOOL PreTranslateMessage(MSG* msg) override;

protected:
    bool WaitsForUser() const override { return false; }
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void ShowModalWindow() override;
    void OnCancel() override;
    void OnTimer(UINT_PTR id);
    BOOL OnEraseBkgnd(CDC* dc);
    BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
    HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlType);
    void OnClose();
    LRESULT OnTCard(WPARAM, LPARAM) { return 0; }
    LRESULT OnListGetCellData(WPARAM wp, LPARAM lp);
    LRESULT OnListNavigateTest(WPARAM wp, LPARAM lp);
    LRESULT OnListCellClick(WPARAM wp, LPARAM lp);
    LRESULT OnComposeChild(WPARAM wp, LPARAM lp);
    DECLARE_MESSAGE_MAP()

private:
    void ReleaseGdiObjects();
    void PlaceControls();
    // The log's rows, its heading and its status rows as they stand.
    void StartLog();
    void FormatOperationLine();
    // Every control the worker's progress changes (bars, percentages, the
    // Finished count, the times, the status and the file) from one reading.
    void ShowReading(const ProgressSnapshot& reading);
    void PaintChanges();
    // The log, the labels, the percentages and the bars: what a tick changes.
    std::vector<HWND> PanelChildren() const;
    void SetPercentLabel(int id, const std::string& text);
    // Whether a Cancel the user has begun is still to reach the dialog once
    // the worker has ended: the dialog then waits for it, so that the
    // message after it says whether the user stopped the operation.
    bool CancelUnderWay() const;

    BYTE m_bStarted = 0;
    // While a tick changes the panel, its controls' paints wait for the one
    // picture of all of them that ends the tick.
    bool m_bHoldingPicture = false;
    bool m_bPictureWanted = false;
    bool m_bEndWithWorker = false;
    bool m_bCancelled = false;
    CString m_strDevice;
    std::string m_strProgressMark;
    std::string m_strFilesFound;
    OperationLog m_Log;
    CListMakeSure m_listLog;
    CBrush m_brushPanel;
    CBrush m_brushFooter;
    CBrush m_brushRule;
    CFont m_fontLabels;
    // The second of the clock the animation last moved on in.
    std::int64_t m_nMarkSecond = -1;
    int m_nCellQueries = -1;
    CXPButton m_btnCancel;
    CSteadyBar m_progressCurrent;
    CSteadyLabel m_staticTotalLabel;
    CSteadyLabel m_staticTotalPercent;
    CSteadyLabel m_staticCurrentPercent;
    CSteadyLabel m_staticCurrentLabel;
    CSteadyBar m_progressTotal;
    CStatic m_picture;
};
