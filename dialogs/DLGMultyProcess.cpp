#include "dialogs/DLGMultyProcess.h"

#include <cstdio>
#include <string>

#include "afx/AfxShowNow.h"
#include "controls/ComposedPaint.h"
#include "dialogs/DialogKeys.h"
#include "dialogs/DialogProgressState.h"
#include "dialogs/ProgressLines.h"
#include "dialogs/ProgressSnapshot.h"
#include "dialogs/ProgressText.h"
#include "engine/common/ListTarget.h"
#include "engine/common/ProgressState.h"
#include "engine/common/WorkerStart.h"
#include "engine/disk/MyPartition.h"
#include "res/Resource.h"

namespace {

constexpr UINT_PTR kTickTimer = 1;
constexpr UINT kTickMs = 10;
// How long the dialog waits, once made, for a step to end before it shows.
constexpr DWORD kUnseenStepMs = 15;
constexpr int kCellQueryWrap = 1024;
constexpr int kFooterHeight = 50;
constexpr int kRefusedFocusColumn = 2;
constexpr COLORREF kPanelColour = RGB(248, 248, 248);
constexpr COLORREF kFooterColour = RGB(220, 220, 220);
constexpr COLORREF kRuleColour = RGB(179, 179, 179);
constexpr int kLabelIds[] = {IDC_MP_CURRENT_LABEL, IDC_MP_CURRENT_PERCENT, IDC_MP_TOTAL_LABEL, IDC_MP_TOTAL_PERCENT};

// The disk engine appends the log's blank rows through this. Their texts are
// the log's: a reader of the list (a screen reader, a test) is asked back
// for them, as the list's painting is.
class LogRows : public ListTarget {
public:
    explicit LogRows(CListCtrl& list) : list_(list) {}
    int GetItemCount() const override { return list_.GetItemCount(); }
    int InsertItem(int index, std::string_view) override {
        const int row = list_.InsertItem(index, LPSTR_TEXTCALLBACKA);
        if (row >= 0) list_.SetItemText(row, 1, LPSTR_TEXTCALLBACKA);
        return row;
    }

private:
    CListCtrl& list_;
};

}  // namespace

CDLGMultyProcess::CDLGMultyProcess(CWnd* parent) : CDialog(IDD_MULTY_PROCESS, parent) {}

BEGIN_MESSAGE_MAP(CDLGMultyProcess, CDialog)
    ON_WM_TIMER()
    ON_WM_ERASEBKGND()
    ON_WM_SETCURSOR()
    ON_WM_CTLCOLOR()
    ON_WM_CLOSE()
    ON_MESSAGE(WM_TCARD, OnTCard)
    ON_MESSAGE(WM_LIST_GETCELL, OnListGetCellData)
    ON_MESSAGE(WM_LIST_CANFOCUSCOLUMN, OnListNavigateTest)
    ON_MESSAGE(WM_LIST_CELLCLICK, OnListCellClick)
    ON_MESSAGE(WM_COMPOSE_CHILD, OnComposeChild)
END_MESSAGE_MAP()

int CDLGMultyProcess::SetDeviceDisk(int disk) {
    m_strDevice = DiskDeviceText(disk);
    return 0;
}

int CDLGMultyProcess::SetDeviceVolume(const char* volume) {
    m_strDevice = VolumeDeviceText(volume);
    return 0;
}

int CDLGMultyProcess::SetDeviceText(const std::string& text) {
    m_strDevice = text.c_str();
    return 0;
}

void CDLGMultyProcess::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDCANCEL, m_btnCancel);
    DDX_Control(dx, IDC_MP_CURRENT_BAR, m_progressCurrent);
    DDX_Control(dx, IDC_MP_TOTAL_LABEL, m_staticTotalLabel);
    DDX_Control(dx, IDC_MP_TOTAL_PERCENT, m_staticTotalPercent);
    DDX_Control(dx, IDC_MP_CURRENT_PERCENT, m_staticCurrentPercent);
    DDX_Control(dx, IDC_MP_CURRENT_LABEL, m_staticCurrentLabel);
    DDX_Control(dx, IDC_MP_TOTAL_BAR, m_progressTotal);
    DDX_Control(dx, IDC_MP_PICTURE, m_picture);
    DDX_Control(dx, IDC_MP_LOG, m_listLog);
}

void CDLGMultyProcess::ReleaseGdiObjects() {
    m_fontLabels.DeleteObject();
    m_brushPanel.DeleteObject();
    m_brushFooter.DeleteObject();
    m_brushRule.DeleteObject();
}

BOOL CDLGMultyProcess::OnInitDialog() {
    CDialog::OnInitDialog();
    ReleaseGdiObjects();
    m_bStarted = 0;
    // Every worker that runs under the dialog obeys the stop flag: Cancel
    // stays usable until it has ended, whatever it does.
    m_btnCancel.EnableWindow(TRUE);
    g_nStartSeconds = MonotonicSeconds();
    m_strProgressMark.clear();
    m_strFilesFound.clear();
    m_nMarkSecond = -1;

    m_brushPanel.CreateSolidBrush(kPanelColour);
    m_brushFooter.CreateSolidBrush(kFooterColour);
    m_brushRule.CreateSolidBrush(kRuleColour);
    m_Log.Clear();
    m_fontLabels.CreateFont(15, 0, 0, 0, FW_LIGHT, 0, 0, 0, DEFAULT_CHARSET, OUT_CHARACTER_PRECIS, CLIP_DEFAULT_PRECIS,
                            DEFAULT_QUALITY, DEFAULT_PITCH, "Arial");
    for (int id : kLabelIds)
        ::SendDlgItemMessageA(m_hWnd, id, WM_SETFONT, reinterpret_cast<WPARAM>(HFONT(m_fontLabels)), TRUE);
    PlaceControls();

    m_nCellQueries = -1;
    // Both columns share the list's width, so the values stay in sight.
    CRect list;
    m_listLog.GetClientRect(&list);
    m_listLog.InsertColumn(0, "Oper1", LVCFMT_LEFT, list.Width() / 2);
    m_listLog.InsertColumn(1, "Oper1", LVCFMT_LEFT, list.Width() / 2);
    m_listLog.EnableColumnFocus(false);

    m_progressCurrent.SetRange32(0, 100);
    m_progressTotal.SetRange32(0, 100);
    // The first paint shows the bars and their percentages as they stand, and
    // the log beside them: its rows are not left to the first tick, which
    // comes only once every window waiting for its paint has had it.
    StartLog();
    ShowReading(TakeProgressSnapshot());
    SetTimer(kTickTimer, kTickMs, nullptr);
    return TRUE;
}

// A step that ends within moments of the dialog's making (the tree build of
// most volumes takes milliseconds) ends it unseen: showing and hiding it
// would cost the user several times the step, a tenth of a second under
// Wine. A message the worker sends this thread meanwhile (a box it asks for)
// ends the wait at once, so the dialog stands behind the box.
void CDLGMultyProcess::ShowModalWindow() {
    const DWORD start = ::GetTickCount();
    while (g_bWorkerBusy.load() && ::GetTickCount() - start < kUnseenStepMs &&
           (HIWORD(::GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE) == 0)
        ::Sleep(1);
    if (!g_bWorkerBusy.load()) {
        OnTimer(kTickTimer);
        return;
    }
    AfxShowPainted(m_hWnd, true);
}

void CDLGMultyProcess::PlaceControls() {
    CRect c;
    GetClientRect(&c);
    const int r = c.Width();
    auto place = [this](int id, int left, int top, int right, int bottom) {
        ::MoveWindow(::GetDlgItem(m_hWnd, id), left, top, right - left, bottom - top, TRUE);
    };
    place(IDC_MP_PICTURE, 0, 0, 170, 306);
    place(IDC_MP_LOG, 175, 10, r - 10, 246);
    place(IDC_MP_CURRENT_LABEL, 175, 246, 350, 266);
    place(IDC_MP_CURRENT_PERCENT, 350, 246, r - 10, 266);
    place(IDC_MP_CURRENT_BAR, 175, 266, r - 10, 276);
    place(IDC_MP_TOTAL_LABEL, 175, 276, 350, 296);
    place(IDC_MP_TOTAL_PERCENT, 350, 276, r - 10, 296);
    place(IDC_MP_TOTAL_BAR, 175, 296, r - 10, 306);
}

void CDLGMultyProcess::StartLog() {
    m_bStarted = 1;
    LogRows rows(m_listLog);
    CMyPartition::InsertBlankRows(rows);
    FormatOperationLine();
    m_listLog.Invalidate();
}

void CDLGMultyProcess::OnTimer(UINT_PTR id) {
    if (id != kTickTimer) {
        CDialog::OnTimer(id);
        return;
    }
    m_bHoldingPicture = true;
    if (!g_bPanelPainted.load()) {
        m_listLog.Invalidate();
        g_bPanelPainted = true;
    }
    // Read before the progress: a worker leaves its last counts before it
    // clears the flag, so an ended worker's reading taken after it is final.
    const bool ended = !g_bWorkerBusy.load();
    ShowReading(TakeProgressSnapshot());
    const int code = g_nOperationCode.load();
    if (code == 4 || code == 5) Invalidate();
    PaintChanges();
    if (ended && CancelUnderWay()) {
        CDialog::OnTimer(id);
        return;
    }
    if (ended) {
        // The command goes on with its next step on this thread: the wait
        // cursor stands in for the dialog until that is done.
        AfxShowWaitCursor();
        if (m_bCancelled) EndDialog(IDCANCEL);
        else OnOK();
        return;
    }
    CDialog::OnTimer(id);
}

bool CDLGMultyProcess::CancelUnderWay() const {
    // Only where a Cancel the worker no longer heeded has a message of its own.
    const HWND cancel = m_btnCancel.m_hWnd;
    if (!m_bEndWithWorker || m_bCancelled || !::IsWindowEnabled(cancel)) return false;
    // Cancel held down, by the mouse or the space bar: its release decides,
    // on the button a Cancel, off it none.
    if (::GetCapture() == cancel || (::SendMessageA(cancel, BM_GETSTATE, 0, 0) & BST_PUSHED) != 0) return true;
    // A click on Cancel, or Esc, that reached the queue while this tick ran
    // came before the dialog could show the end.
    MSG waiting{};
    if (::PeekMessageA(&waiting, cancel, WM_LBUTTONDOWN, WM_LBUTTONUP, PM_NOREMOVE | PM_NOYIELD)) return true;
    return ::PeekMessageA(&waiting, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_NOREMOVE | PM_NOYIELD) &&
           waiting.wParam == VK_ESCAPE;
}

void CDLGMultyProcess::SetPercentLabel(int id, const std::string& text) {
    char current[64] = {};
    ::GetDlgItemTextA(m_hWnd, id, current, sizeof current);
    if (text != current) ::SetDlgItemTextA(m_hWnd, id, text.c_str());
}

void CDLGMultyProcess::ShowReading(const ProgressSnapshot& reading) {
    const int code = g_nOperationCode.load();
    // Both lines, bars, percentages and the count beside them, and every row
    // of the log, come from the same reading.
    const ProgressLines lines = ProgressLinesOf(reading.counts, code);
    m_progressCurrent.SetPos(lines.current.bar);
    SetPercentLabel(IDC_MP_CURRENT_PERCENT, lines.current.percent);
    m_progressTotal.SetPos(lines.total.bar);
    SetPercentLabel(IDC_MP_TOTAL_PERCENT, lines.total.percent);
    // The running-status animation moves on once a second.
    const bool newSecond = reading.nowSeconds != m_nMarkSecond;
    m_nMarkSecond = reading.nowSeconds;
    const LogStatus status = LogStatusOf(reading, code, lines.doneOfTotal, newSecond);
    g_strElapsedTime.set(status.elapsed);
    if (m_Log.WriteStatus(status, m_strProgressMark, m_strFilesFound)) m_listLog.Invalidate();
}

void CDLGMultyProcess::PaintChanges() {
    // The screen takes the window as it stands when this thread next looks
    // for a message, and also between any two strokes once it has drawn for
    // a while: the controls the tick changed reach it together, in one copy,
    // so no frame shows the bars of one reading beside the numbers of
    // another, or one line's new numbers beside the other's old ones.
    ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    m_bHoldingPicture = false;
    if (!m_bPictureWanted) return;
    m_bPictureWanted = false;
    ComposeChildren(m_hWnd, PanelChildren());
}

std::vector<HWND> CDLGMultyProcess::PanelChildren() const {
    std::vector<HWND> children;
    for (int id : {IDC_MP_LOG, IDC_MP_CURRENT_LABEL, IDC_MP_CURRENT_PERCENT, IDC_MP_CURRENT_BAR, IDC_MP_TOTAL_LABEL,
                   IDC_MP_TOTAL_PERCENT, IDC_MP_TOTAL_BAR})
        children.push_back(::GetDlgItem(m_hWnd, id));
    return children;
}

LRESULT CDLGMultyProcess::OnComposeChild(WPARAM wp, LPARAM) {
    if (wp == kComposeNow) {
        if (m_bHoldingPicture) m_bPictureWanted = true;
        else ComposeChildren(m_hWnd, PanelChildren());
    }
    return 1;
}

void CDLGMultyProcess::FormatOperationLine() {
    const int bold = m_Log.WriteHeading(g_nOperationCode.load(), m_strDevice.str());
    if (bold >= 0) g_nLogBoldRow = bold;
}

LRESULT CDLGMultyProcess::OnListGetCellData(WPARAM, LPARAM lp) {
    auto* cell = reinterpret_cast<ListCell*>(lp);
    cell->m_bNoSelectionColor = 0;
    // The log's labels begin with a tab: it indents them under the
    // operation's name instead of showing as a glyph.
    cell->m_nFormat |= DT_EXPANDTABS;
    const int row = cell->m_nItem;
    const int column = cell->m_nSubItem;
    // Only rows of the log table and its two text columns are answered.
    const OperationLogRecord* record = m_Log.Row(row);
    if (record && (column == 0 || column == 1)) {
        cell->m_bBold = record->bBold[column];
        cell->m_bItalic = record->bItalic[column];
        cell->m_strText = std::string(m_Log.Cell(row, column));
    }
    if (m_nCellQueries == -1) {
        m_listLog.SetFocus();
        m_listLog.Invalidate();
    }
    m_nCellQueries = (m_nCellQueries + 1) % kCellQueryWrap;
    return 0;
}

LRESULT CDLGMultyProcess::OnListNavigateTest(WPARAM, LPARAM lp) {
    auto* query = reinterpret_cast<ListFocusQuery*>(lp);
    if (query->nRequestedColumn == kRefusedFocusColumn) query->bAllowed = 0;
    return 0;
}

LRESULT CDLGMultyProcess::OnListCellClick(WPARAM, LPARAM lp) {
    const auto* hit = reinterpret_cast<const ListCellHit*>(lp);
    char line[64] = {};
    std::snprintf(line, sizeof line, "User hit item %d, subitem %d \n", hit->nItem, hit->nSubItem);
    ::OutputDebugStringA(line);
    return 0;
}

BOOL CDLGMultyProcess::OnEraseBkgnd(CDC* dc) {
    if (!m_brushPanel.GetSafeHandle()) return static_cast<BOOL>(Default());
    CRect c;
    GetClientRect(&c);
    const int rule = c.bottom - kFooterHeight;
    CRect panel(c.left, c.top, c.right, rule);
    CRect line(c.left, rule, c.right, rule + 1);
    CRect footer(c.left, rule + 1, c.right, c.bottom);
    dc->FillRect(&panel, &m_brushPanel);
    dc->FillRect(&line, &m_brushRule);
    dc->FillRect(&footer, &m_brushFooter);
    return TRUE;
}

BOOL CDLGMultyProcess::OnSetCursor(CWnd*, UINT, UINT) {
    // The busy cursor stays until the pointer meets the dialog, which the
    // screen then shows: what it painted goes there before the cursor
    // changes, so no moment shows neither.
    AfxShowPaintedNow();
    return static_cast<BOOL>(Default());
}

HBRUSH CDLGMultyProcess::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlType) {
    static LabelBrushes labels(kLabelIds, kPanelColour);
    if (HBRUSH brush = labels.For(dc, wnd)) return brush;
    return CDialog::OnCtlColor(dc, wnd, ctlType);
}

void CDLGMultyProcess::OnClose() {
    // While Cancel is disabled the close is refused, as a dialog box refuses
    // it: the labels and the background still need their font and brushes.
    if (!::IsWindowEnabled(::GetDlgItem(m_hWnd, IDCANCEL))) {
        ::MessageBeep(MB_OK);
        return;
    }
    Default();
    ReleaseGdiObjects();
}

void CDLGMultyProcess::OnCancel() {
    g_bStopRequested = true;
    g_bStepAborted = true;
    if (!m_bEndWithWorker) {
        CDialog::OnCancel();
        return;
    }
    // A stop may come too late to be obeyed: the worker's end tells what the
    // disk holds, and the dialog stands until then.
    m_bCancelled = true;
    m_btnCancel.SetWindowText("Stopping...");
    m_btnCancel.EnableWindow(FALSE);
}

BOOL CDLGMultyProcess::PreTranslateMessage(MSG* msg) {
    // Where Cancel stops a disk operation, Esc is its key; no other key
    // closes or scrolls the dialog.
    if (m_bEndWithWorker && IsKeyDownOf(msg, {VK_ESCAPE})) {
        if (m_btnCancel.IsWindowEnabled()) OnCancel();
        return TRUE;
    }
    if (IsKeyDownOf(msg, {VK_ESCAPE, VK_RETURN, VK_PRIOR, VK_NEXT, VK_UP, VK_DOWN})) return TRUE;
    return CDialog::PreTranslateMessage(msg);
}
