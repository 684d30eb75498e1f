/*
 * Lets the user choose a disk and a stretch of its sectors, and hands both to the scan through
 * globals. Map picks and combo changes arrive as flags; a timer serves them by updating the map
 * and writing the two LBA boxes. Those boxes hold the chosen range, so OnOK reads their texts back
 * and has them checked before it writes the final values. The recovery mode splits the behaviour:
 * in Full Scan the full-disk radio is disabled and a block has to be picked, otherwise the whole
 * disk is on offer too.
 */
#include "dialogs/DLGRecoveryDiskRange.h"

#include <string>

#include "afx/AfxShowNow.h"
#include "controls/DiskMapPick.h"
#include "dialogs/DLGSerchFilter.h"
#include "dialogs/DialogKeys.h"
#include "dialogs/DialogLook.h"
#include "dialogs/DiskRangeChoice.h"
#include "dialogs/SearchFilterSettings.h"
#include "engine/common/ProgressState.h"
#include "engine/disk/MyPartition.h"
#include "engine/disk/StartupFacts.h"
#include "engine/recovery/ResultTreeControl.h"
#include "platform/System.h"
#include "res/Resource.h"
#include "res/ScanRangeResource.h"

namespace {

constexpr UINT_PTR kServeTimer = 1;
constexpr UINT kServeMs = 10;
constexpr int kWindowWidth = 700;
constexpr int kWindowHeight = 520;
constexpr int kDiskRangeBandLine = 40;
constexpr int kMapHeight = 66;
constexpr COLORREF kFace = 0xF8F8F8;
constexpr COLORREF kWhite = 0xFFFFFF;

constexpr char kFullDiskText[] = "Full Disk          (Scaning entire disk.)";
constexpr char kSpecifiedText[] = "Specified Range    (Scaning specified sectors.)";
constexpr char kHintText[] = "You could choose a partition block to scan deleted files from the follwing disk map.";
constexpr char kNoSectorsText[] = "Get disk total sector error.";
constexpr char kNoRangeText[] = "Please select the range you want to search.";

// The engine's count is signed. Zero and negative counts become 0 here, because a plain cast would
// turn -1 into 18446744073709551615 sectors.
std::uint64_t SectorCountOf(int disk) {
    const std::int64_t count = g_MyPartition.GetDiskSectorCount(disk);
    return count > 0 ? static_cast<std::uint64_t>(count) : 0;
}

// Prints the engine's signed count as it comes, without the cut to 0 that SectorCountOf makes.
std::string TotalText(int disk) {
    return "Disk total sectors : " + std::to_string(g_MyPartition.GetDiskSectorCount(disk));
}

// The LBA texts show sector numbers as signed decimals.
std::string LbaText(std::uint64_t sector) { return std::to_string(static_cast<std::int64_t>(sector)); }

// The disk engine fills the combo box through this.
class DiskCombo final : public ComboTarget {
public:
    explicit DiskCombo(CComboBox& combo) : combo_(combo) {}
    // A string_view need not end in a zero byte, so the text is copied into a std::string to get
    // one.
    void AddString(std::string_view text) override { combo_.AddString(std::string(text).c_str()); }
    // Selects an entry instead of writing text: the search starts at the top (-1) and takes the
    // first entry that begins with the given text.
    void SetWindowText(std::string_view text) override { combo_.SelectString(-1, std::string(text).c_str()); }

private:
    // Borrowed, so the combo box must outlive the adapter; OnInitDialog keeps the adapter as a
    // local for its FillDiskCombo call.
    CComboBox& combo_;
};

}  // namespace

BEGIN_MESSAGE_MAP(CDLGRecoveryDiskRange, CDialog)
    ON_BN_CLICKED(IDC_RANGE_FULL_DISK, OnRadioFullDisk)
    ON_BN_CLICKED(IDC_RANGE_SPECIFIED, OnRadioSpecifiedRange)
    ON_BN_CLICKED(IDC_RANGE_SEARCH_FILTER, OnButtonSearchFilter)
    ON_CONTROL(CBN_CLOSEUP, IDC_RANGE_DISK_COMBO, OnCloseupComboDisk)
    ON_CONTROL(CBN_SELCHANGE, IDC_RANGE_DISK_COMBO, OnSelchangeComboDisk)
    ON_WM_TIMER()
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_WM_CTLCOLOR()
    ON_WM_CLOSE()
END_MESSAGE_MAP()

CDLGRecoveryDiskRange::CDLGRecoveryDiskRange(CWnd* parent)
    : CDialog(IDD_RECOVERY_DISK_RANGE, parent), m_nDisk(g_nMapCurDisk) {}

// Binds the four controls that come with the template. The radios, group boxes, labels and LBA
// boxes are created in code by OnInitDialog.
void CDLGRecoveryDiskRange::DoDataExchange(CDataExchange* dx) {
    DDX_Control(dx, IDC_RANGE_SEARCH_FILTER, m_btnSearchFilter);
    DDX_Control(dx, IDC_RANGE_DISK_COMBO, m_comboDisk);
    DDX_Control(dx, IDOK, m_btnScan);
    DDX_Control(dx, IDCANCEL, m_btnCancel);
}

// Reads the global mode afresh at each call. The radios and the map are set up by its answer, so
// the mode has to stay the same while the dialog is open.
bool CDLGRecoveryDiskRange::IsFullScan() const { return g_strRecoveryMode == kModeFullScan; }

BOOL CDLGRecoveryDiskRange::OnInitDialog() {
    CDialog::OnInitDialog();
    // Every Full Scan starts from the defaults unless the user changes them here.
    ResetSearchFilterDefaults();
    m_brushFace.CreateSolidBrush(kFace);
    m_brushWhite.CreateSolidBrush(kWhite);
    // The flag stays down while the controls are being made and goes up near the end, when there
    // is a map to pick from.
    g_bPartitionPickEnabled = 0;
    m_bDiskChanged = 0;
    // The dialog opens on disk 0, whichever disk the constructor took over: the map, the total and
    // the combo box below are all set up for 0, and m_nDisk has to agree with them.
    m_nDisk = 0;
    PlaceWindow();
    g_nDeepRangeStart = 0;
    // The whole of disk 0 stands as the range until OnOK replaces it.
    g_nProgressTotal = SectorCountOf(0);
    g_nProgressRange = SectorCountOf(0);
    // The order from here on matters. The font must exist before the two Create helpers hand it to
    // their controls, and CreateRangeControls works out m_rcMap, by which BuildDiskMap places the
    // map and CreateLbaControls the rows under it.
    m_font.CreateFont(15, 0, 0, 0, FW_LIGHT, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, 0, 0, "Verdana");
    CreateRangeControls();
    BuildDiskMap(0, IsFullScan());
    CreateLbaControls();
    g_MyPartition.ResetTableCursor();
    m_editFirst.SetWindowText("0");

    // This way out comes before SetTimer, so no picks are served on a timer afterwards, and before
    // PlaceButtons, so the buttons stay where the template put them.
    if (g_MyPartition.GetDiskSectorCount(0) <= 0) {
        platform::MessageBoxA(m_hWnd, kNoSectorsText, "Error", MB_OK | MB_ICONWARNING);
        // Nothing can be scanned on a disk without sectors: only Cancel stays.
        m_btnScan.EnableWindow(FALSE);
        return FALSE;
    }
    m_editLast.SetWindowText("0");
    PlaceButtons();
    DiskCombo combo(m_comboDisk);
    g_MyPartition.FillDiskCombo(combo, 0);
    for (CWnd* w : {static_cast<CWnd*>(&m_comboDisk), static_cast<CWnd*>(&m_btnScan), static_cast<CWnd*>(&m_btnCancel),
                    static_cast<CWnd*>(&m_btnSearchFilter)})
        w->SetFont(m_font);

    // Both modes open on the specified range. A later disk change differs: outside Full Scan,
    // ServeDiskChange checks the full-disk radio instead.
    m_radioFullDisk.SetCheck(BST_UNCHECKED);
    m_radioSpecified.SetCheck(BST_CHECKED);
    m_radioFullDisk.EnableWindow(!IsFullScan());
    m_radioSpecified.EnableWindow(TRUE);
    // The LBA boxes only display the range. Code fills them from picks, and nothing in this class
    // enables them for typing.
    m_editFirst.EnableWindow(FALSE);
    m_editLast.EnableWindow(FALSE);

    g_bPartitionPickEnabled = 1;
    MakeMapSelectable(true, kMapHighlighted);
    if (IsFullScan()) SetLbaTexts("0", "0");
    m_btnSearchFilter.ShowWindow(m_bShowSearchFilter ? SW_SHOW : SW_HIDE);
    // Served from a timer, a disk change rebuilds the map after the combo box's notification has
    // returned, not in the middle of it.
    SetTimer(kServeTimer, kServeMs);
    return TRUE;
}

void CDLGRecoveryDiskRange::PlaceWindow() {
    SetWindowPos(nullptr, 0, 0, kWindowWidth, kWindowHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    CenterWindow();
}

// Stacks the controls downwards, each rectangle taken from the one before. With a client area of
// 680 by 480, the outer group spans 90 to 400, the radios start at 110 and 140, the inner group
// spans 170 to 390, the hint 190 to 220 and the map 230 to 296.
void CDLGRecoveryDiskRange::CreateRangeControls() {
    CRect c;
    GetClientRect(&c);
    const CRect g(c.left + 20, c.top + 90, c.right - 20, c.bottom - 80);
    m_groupRange.Create("Scanning Range: ", WS_VISIBLE | BS_GROUPBOX, g, this, IDC_RANGE_GROUP);
    const CRect full(g.left + 10, g.top + 20, g.right - 10, g.top + 40);
    m_radioFullDisk.Create(kFullDiskText, WS_VISIBLE | WS_TABSTOP | BS_AUTORADIOBUTTON, full, this,
                           IDC_RANGE_FULL_DISK);
    const CRect specified(full.left, full.bottom + 10, full.right, full.bottom + 30);
    m_radioSpecified.Create(kSpecifiedText, WS_VISIBLE | WS_TABSTOP | BS_AUTORADIOBUTTON, specified, this,
                            IDC_RANGE_SPECIFIED);
    const CRect inner(g.left + 10, specified.bottom + 10, g.right - 10, g.bottom - 10);
    m_groupMap.Create("", WS_VISIBLE | BS_GROUPBOX, inner, this, IDC_RANGE_MAP_GROUP);
    const CRect hint(inner.left + 10, inner.top + 20, inner.right - 10, inner.top + 50);
    m_textHint.Create(kHintText, WS_VISIBLE, hint, this, IDC_RANGE_HINT);
    // Kept as a member because the map is created again in this same place for each disk shown.
    m_rcMap = CRect(inner.left + 10, hint.bottom + 10, inner.right - 10, hint.bottom + 10 + kMapHeight);
    for (CWnd* w :
         {static_cast<CWnd*>(&m_groupRange), static_cast<CWnd*>(&m_radioFullDisk),
          static_cast<CWnd*>(&m_radioSpecified), static_cast<CWnd*>(&m_groupMap), static_cast<CWnd*>(&m_textHint)})
        w->SetFont(m_font);
}

// Must run after CreateRangeControls, since its rows hang below m_rcMap. With the map's bottom at
// 296, the total starts at 306, the first LBA at 331 and the last at 356. That row ends at 376,
// still inside an inner group that ends at 390; a taller map would push it out.
void CDLGRecoveryDiskRange::CreateLbaControls() {
    const CRect total(m_rcMap.left, m_rcMap.bottom + 10, m_rcMap.left + 450, m_rcMap.bottom + 30);
    m_textTotal.Create(TotalText(0).c_str(), WS_VISIBLE, total, this, IDC_RANGE_TOTAL);
    const CRect firstLabel(total.left, total.bottom + 5, total.left + 90, total.bottom + 25);
    m_labelFirst.Create("Starting LBA : ", WS_VISIBLE | SS_LEFTNOWORDWRAP, firstLabel, this, IDC_RANGE_FIRST_LABEL);
    m_editFirst.Create(WS_VISIBLE | ES_AUTOHSCROLL,
                       CRect(firstLabel.right, firstLabel.top, firstLabel.right + 300, firstLabel.bottom), this,
                       IDC_RANGE_FIRST_LBA);
    const CRect lastLabel(total.left, firstLabel.bottom + 5, total.left + 90, firstLabel.bottom + 25);
    m_labelLast.Create("Ending LBA : ", WS_VISIBLE | SS_LEFTNOWORDWRAP, lastLabel, this, IDC_RANGE_LAST_LABEL);
    m_editLast.Create(WS_VISIBLE | ES_AUTOHSCROLL,
                      CRect(lastLabel.right, lastLabel.top, lastLabel.right + 300, lastLabel.bottom), this,
                      IDC_RANGE_LAST_LBA);
    for (CWnd* w :
         {static_cast<CWnd*>(&m_textTotal), static_cast<CWnd*>(&m_labelFirst), static_cast<CWnd*>(&m_editFirst),
          static_cast<CWnd*>(&m_labelLast), static_cast<CWnd*>(&m_editLast)})
        w->SetFont(m_font);
}

// Works from the right edge inwards: each button is 90 wide with a gap of 10. In a client area 680
// wide, Cancel spans 570 to 660, Scan 470 to 560 and the filter button 370 to 460.
void CDLGRecoveryDiskRange::PlaceButtons() {
    CRect c;
    GetClientRect(&c);
    const CRect cancel(c.right - 110, c.bottom - 30, c.right - 20, c.bottom - 10);
    m_btnCancel.MoveWindow(&cancel);
    const CRect scan(cancel.left - 100, cancel.top, cancel.left - 10, cancel.bottom);
    m_btnScan.MoveWindow(&scan);
    const CRect filter(scan.left - 100, scan.top, scan.left - 10, scan.bottom);
    m_btnSearchFilter.MoveWindow(&filter);
    m_btnSearchFilter.UseSecondGradient();
    // The height of 160 takes in the dropped list, not just the closed box.
    const CRect combo(c.left + 20, c.top + 60, c.left + 180, c.top + 60 + 160);
    m_comboDisk.MoveWindow(&combo);
}

// The map is made again for every disk shown: its blocks come with its window.
void CDLGRecoveryDiskRange::BuildDiskMap(int disk, bool selectable) {
    // One control object serves each disk in turn, so its old window has to go before Create can
    // give it a new one.
    if (m_map.GetSafeHwnd()) m_map.DestroyWindow();
    m_map.SetDiskIndex(disk);
    m_map.SetSelectable(selectable ? 1 : 0);
    m_map.Create("", WS_CHILD | WS_VISIBLE | SS_NOTIFY, m_rcMap, this, IDC_RANGE_DISK_MAP);
    // Tab reaches the map made again where it reached the first one: after
    // the range's radios and the hint over it.
    m_map.SetWindowPos(&m_textHint, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    m_map.SetDisk(disk, g_MyPartition.GetDiskStyle(disk), g_MyPartition.GetDiskId(disk));
    m_map.SetSelectMode(selectable ? kMapHighlighted : kMapDisabled);
    m_map.SetDiskSize(SectorCountOf(disk));
    m_map.SetCaption(g_MyPartition.GetDiskName(disk));
}

// The selection is set with start sector 0, not with a block's own start, so a caller that wants a
// certain block selected must do that after this call.
void CDLGRecoveryDiskRange::MakeMapSelectable(bool selectable, int mode) {
    m_map.SetSelectable(selectable ? 1 : 0);
    m_map.SetBlocksSelectable(selectable ? 1 : 0);
    m_map.SetSelectMode(mode);
    m_map.SelectPartition(m_nDisk, 0);
    m_map.Invalidate();
}

void CDLGRecoveryDiskRange::SetLbaTexts(const char* first, const char* last) {
    m_editFirst.SetWindowText(first);
    m_editLast.SetWindowText(last);
}

// Calls such as SetLbaTexts(0, SectorCountOf(disk)) land here: the literal 0 could pass for a null
// pointer, but the second argument cannot be a pointer.
void CDLGRecoveryDiskRange::SetLbaTexts(std::uint64_t first, std::uint64_t last) {
    SetLbaTexts(LbaText(first).c_str(), LbaText(last).c_str());
}

void CDLGRecoveryDiskRange::OnRadioFullDisk() {
    g_bPartitionPickEnabled = 0;
    MakeMapSelectable(false, kMapDisabled);
    m_radioSpecified.SetCheck(BST_UNCHECKED);
    if (IsFullScan()) return;
    // Replaces the disabled mode set above with a highlighted map that has no block selected, the
    // same state that a disk change or a whole-disk pick gives outside Full Scan.
    m_map.ClearSelection();
    m_map.SetSelectMode(kMapHighlighted);
    m_map.Invalidate();
    SetLbaTexts(0, SectorCountOf(m_nDisk));
}

void CDLGRecoveryDiskRange::OnRadioSpecifiedRange() {
    g_bPartitionPickEnabled = 1;
    MakeMapSelectable(true, kMapHighlighted);
    m_radioFullDisk.SetCheck(BST_UNCHECKED);
    // Back to 0 in both boxes until a block is picked, so that the numbers of the full disk do not
    // linger as a specified range.
    SetLbaTexts("0", "0");
}

void CDLGRecoveryDiskRange::OnButtonSearchFilter() {
    CDLGSerchFilter filter(this);
    // The result is not needed: the filter dialog stores its settings itself when it is confirmed.
    filter.DoModal();
}

void CDLGRecoveryDiskRange::OnTimer(UINT_PTR id) {
    ServePicks();
    CDialog::OnTimer(id);
}

// The disk change goes first because it resets the LBA boxes, which would wipe out a map pick
// served before it.
void CDLGRecoveryDiskRange::ServePicks() {
    if (m_bDiskChanged) ServeDiskChange();
    if (g_bMapPicked) ServeMapPick();
}

void CDLGRecoveryDiskRange::ServeDiskChange() {
    // Lowered before the work starts, so that a change raised in the meantime is kept for the next
    // tick.
    m_bDiskChanged = 0;
    SetLbaTexts("0", "0");
    const bool fullScan = IsFullScan();
    m_radioFullDisk.SetCheck(fullScan ? BST_UNCHECKED : BST_CHECKED);
    m_radioFullDisk.EnableWindow(!fullScan);
    m_radioSpecified.SetCheck(fullScan ? BST_CHECKED : BST_UNCHECKED);
    m_radioSpecified.EnableWindow(TRUE);
    CString text;
    m_comboDisk.GetWindowText(text);
    // The disk number is read out of the entry's text, not taken from its index, so the texts that
    // FillDiskCombo adds have to stay readable for this parser.
    m_nDisk = DiskNumberOfComboText(static_cast<const char*>(text));
    // Built unselectable for both modes; the Full Scan branch below turns selection on.
    BuildDiskMap(m_nDisk, false);
    m_textTotal.SetWindowText(TotalText(m_nDisk).c_str());
    if (fullScan) {
        g_bPartitionPickEnabled = 1;
        MakeMapSelectable(true, kMapHighlighted);
        return;
    }
    g_bPartitionPickEnabled = 0;
    m_map.ClearSelection();
    m_map.SetSelectMode(kMapHighlighted);
    m_map.Invalidate();
    SetLbaTexts(0, SectorCountOf(m_nDisk));
}

void CDLGRecoveryDiskRange::ServeMapPick() {
    // The pick is used up even if a check below ignores it. Otherwise each tick would meet it
    // again, and it would suddenly take effect when the user changed to the specified range.
    g_bMapPicked = 0;
    if (IsFullDiskChecked()) return;
    if (g_bRangeDiskPicked) {
        // The label area stands for the whole disk, which Full Scan cannot read.
        if (IsFullScan()) return;
        m_map.ClearSelection();
        m_map.SetSelectMode(kMapHighlighted);
        m_map.Invalidate();
        SetLbaTexts(0, SectorCountOf(g_nMapCurDisk));
        return;
    }
    m_map.SetSelectMode(kMapNormal);
    m_map.SelectPartition(g_nMapCurDisk, g_nMapStartSector);
    m_map.Invalidate();
    // Starts at 0 so that the box has a defined value even if the engine leaves it untouched.
    std::uint64_t last = 0;
    g_MyPartition.GetPartitionEndSector(g_nMapCurDisk, g_nMapStartSector, last);
    SetLbaTexts(g_nMapStartSector, last);
}

void CDLGRecoveryDiskRange::OnOK() {
    // A disk or a block picked just before Scan is taken first: the timer
    // that serves picks waits behind the click, and the scan is of what the
    // user picked.
    ServePicks();
    CString first;
    CString last;
    m_editFirst.GetWindowText(first);
    m_editLast.GetWindowText(last);
    // The upper limit comes from the geometry table for m_nDisk, which ServePicks above may just
    // have changed.
    const std::int64_t total = static_cast<std::int64_t>(g_DiskGeometry[m_nDisk].totalSectors);
    const bool specified = !IsFullDiskChecked();
    const DiskRangeCheck check =
        CheckDiskRange(static_cast<const char*>(first), static_cast<const char*>(last), total, specified);
    // Both refusals return before the range globals are written and before the base OnOK, so the
    // dialog stays open and the earlier range still stands.
    if (check.verdict == DiskRangeVerdict::NoDisk) {
        platform::MessageBoxA(m_hWnd, kNoSectorsText, "Error", MB_OK | MB_ICONWARNING);
        return;
    }
    // If the check exchanged the two ends, the boxes take over its pair, even when the refusal
    // below follows, so the user sees the values that were judged.
    if (check.swapped) SetLbaTexts(LbaText(check.first).c_str(), LbaText(check.last).c_str());
    if (check.verdict == DiskRangeVerdict::NoRange) {
        platform::MessageBoxA(m_hWnd, kNoRangeText, "Info", MB_OK);
        return;
    }
    g_nDeepRangeStart = check.startSector;
    g_nProgressTotal = check.sectorCount;
    g_nProgressRange = check.sectorCount;
    // The name is looked up by the start sector, for a specified range only; a whole-disk scan
    // leaves g_strRangeDiskName as it was.
    if (specified) g_MyPartition.FindPartitionName(m_nDisk, check.startSector, g_strRangeDiskName);
    g_nDeepScanDisk = m_nDisk;
    // What was asked for starts as the box goes: the wait cursor says so from this moment.
    AfxShowWaitCursor();
    CDialog::OnOK();
}

void CDLGRecoveryDiskRange::OnClose() {
    // Choosing the full disk leaves this flag at 0, so it is raised again for whatever uses the
    // map next.
    g_bPartitionPickEnabled = 1;
    if (m_map.GetSafeHwnd()) m_map.DestroyWindow();
    // Passes WM_CLOSE on to the default handling, without which the close box would do nothing.
    Default();
}

BOOL CDLGRecoveryDiskRange::PreTranslateMessage(MSG* msg) {
    // Enter presses "Scan" and Esc cancels; nothing scrolls the dialog. The
    // arrow keys choose the disk in its box, the range among the radios and
    // a block on the map, so that the dialog is done with the keyboard alone.
    if (TakeMoveKeys(m_hWnd, msg)) return TRUE;
    return CDialog::PreTranslateMessage(msg);
}

void CDLGRecoveryDiskRange::OnPaint() {
    // Creating the paint DC also validates the update region; without it Windows would keep
    // sending WM_PAINT.
    CPaintDC dc(this);
    CRect c;
    GetClientRect(&c);
    PaintDialogBanner(dc, c, "Please set scanning range for the disk.", 0xCC9966, 0xCC9933, IDI_DEVICES_BANNER);
}

BOOL CDLGRecoveryDiskRange::OnEraseBkgnd(CDC* dc) {
    CRect client;
    GetClientRect(&client);
    PaintDialogBands(dc, client, kDiskRangeBandLine);
    return TRUE;
}

// Chooses by control id, not by ctlType: a disabled edit box asks for its colour as a static
// control does, so a test for the edit type would miss the LBA boxes. A null wnd gives id 0 and
// falls to the base class.
HBRUSH CDLGRecoveryDiskRange::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlType) {
    switch (wnd ? wnd->GetDlgCtrlID() : 0) {
        case IDC_RANGE_GROUP:
        case IDC_RANGE_MAP_GROUP:
        case IDC_RANGE_HINT:
        case IDC_RANGE_TOTAL:
        case IDC_RANGE_FIRST_LABEL:
        case IDC_RANGE_LAST_LABEL:
        case IDC_RANGE_FULL_DISK:
        case IDC_RANGE_SPECIFIED: dc->SetBkMode(TRANSPARENT); return m_brushFace;
        case IDC_RANGE_FIRST_LBA:
        case IDC_RANGE_LAST_LBA:
            // The boxes turn white while a specified range is in force and otherwise blend into
            // the dialog's face, though they are disabled in both cases.
            if (m_radioSpecified.GetCheck() == BST_CHECKED) {
                dc->SetBkColor(kWhite);
                return m_brushWhite;
            }
            dc->SetBkColor(kFace);
            return m_brushFace;
        default: return CDialog::OnCtlColor(dc, wnd, ctlType);
    }
}
