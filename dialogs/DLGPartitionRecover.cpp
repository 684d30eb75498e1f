// The Partition Recovery wizard: opening, the controls of its three pages,
// its look, and closing.
#include "dialogs/DLGPartitionRecover.h"

#include <algorithm>
#include <string>

#include "controls/DiskMapPick.h"
#include "dialogs/DialogLook.h"
#include "dialogs/PartitionRecoverRules.h"
#include "engine/disk/DiskTable.h"
#include "engine/disk/MyPartition.h"
#include "engine/disk/StartupFacts.h"
#include "platform/System.h"
#include "res/PartitionRecoverResource.h"
#include "res/Resource.h"

namespace {

// One timer serves the whole wizard. OnInitDialog starts it under this id once the controls exist,
// and OnDestroy stops it by the same id.
constexpr UINT_PTR kWizardTimer = 1;
constexpr UINT kWizardTimerMs = 10;
// This is the outer size of the window, frame included. The pages are laid out from the client
// rectangle read after sizing, so nothing may assume a client area of 700 by 560.
constexpr int kWizardWidth = 700;
constexpr int kWizardHeight = 560;
// The banner with its icon at 6 and its title at 48, the button band 40
// pixels above the bottom.
constexpr WizardLook kRecoverLook = {
    "Recover deleted/lost partitions.", 0xCC9966, 0xCC6633, IDI_DEVICES_BANNER, 6, 48, 40};
// The review map uses the same height: CreateResultPage places it from 126 to 60 pixels above the
// bottom, which is 66.
constexpr int kRangeMapHeight = 66;
// The review line: one line of the dialog font, drawn as a static draws a
// wrapping text; below the list's frame, above the review map.
constexpr int kReviewLineHeight = 16;
// PlaceReviewCaption measures with these flags plus DT_CALCRECT. They must match the way the label
// draws its text, or the measured height will not fit the wrapped lines.
constexpr UINT kReviewTextFormat = DT_LEFT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX;
// The frame stands out 4 pixels on each side of the list. The 6 pixels between list and review
// line therefore leave 2 clear below the frame.
constexpr int kListFrame = 4;
constexpr int kListToReview = 6;
constexpr int kMinListHeight = 100;
// A COLORREF holds its bytes as blue, green, red. These four are greys with equal bytes, so the
// order only matters once a real colour is put here.
constexpr COLORREF kWizardFace = 0xF8F8F8;
constexpr COLORREF kWizardBand = 0xDCDCDC;
constexpr COLORREF kWizardLine = 0xB3B3B3;
constexpr COLORREF kWizardWhite = 0xFFFFFF;

constexpr char kFullDiskRadio[] = "Full Disk          (Scaning entire disk.)";
constexpr char kSpecifiedRadio[] = "Specified Range    (Scaning specified sectors.)";
constexpr char kRangeMapHint[] =
    "You could choose a partition block to scan the deleted\\lost partition from the follwing disk map.";
constexpr char kQuickScanText[] =
    "Quick Scan can restore your partition if your lost/deleted partitions are continuous.When program find a "
    "lost/deleted partition,it will jump to the end of the partition to continue scanning other lost/deleted "
    "partition.";
constexpr char kFullScanText[] =
    "Full scan will scan every sector of specified scanning range. If Quick Scan cannot find lost partition(s),try "
    "Full Scan to allocate partition(s).";
constexpr char kListHint[] =
    "Please select partitions you need from the follwing list:(Double click to explore the content.)";

// The position in kResultColumns becomes the column index in the list. BuildNewLayout reads the
// cells back through the kFoundColumn constants, so a reordering here has to be matched there.
struct ResultColumn {
    const char* heading;
    int width;
};
// The size is the partition's (its first to last sector), which the volume
// chooser's file system size may fall short of: the heading says which.
constexpr ResultColumn kResultColumns[] = {{"Label", 200},     {"State", 120},    {"File system", 100},
                                           {"First LBA", 100}, {"Last LBA", 120}, {"Partition Size", 120}};

// This is a count, not an address: a disk of 1000 sectors shows 1000 here, while "Ending LBA"
// shows 999.
std::string SectorTotalText(int disk) {
    return "Disk total sectors : " + std::to_string(g_MyPartition.GetDiskSectorCount(disk));
}

}  // namespace

// The combo handlers and OnListCellClick only raise a flag, and the work is done later from the
// timer. A disk change still pending when "Next >" is pressed on page 1 is served by OnButtonNext
// itself.
BEGIN_MESSAGE_MAP(CDLGPartitionRecover, CWizardDialog)
    ON_BN_CLICKED(IDC_PR_FULL_DISK, OnRadioFullDisk)
    ON_BN_CLICKED(IDC_PR_SPECIFIED, OnRadioSpecifiedRange)
    ON_BN_CLICKED(IDC_PR_FULL_SCAN, OnRadioFullScan)
    ON_BN_CLICKED(IDC_PR_QUICK_SCAN, OnRadioQuickScan)
    ON_BN_CLICKED(IDC_PR_CANCEL, OnButtonCancel)
    ON_BN_CLICKED(IDC_PR_NEXT, OnButtonNext)
    ON_BN_CLICKED(IDC_PR_BACK, OnButtonBack)
    ON_BN_CLICKED(IDC_PR_STOP, OnButtonStop)
    ON_CONTROL(CBN_CLOSEUP, IDC_PR_DISK_COMBO, OnCloseupComboDisk)
    ON_CONTROL(CBN_SELCHANGE, IDC_PR_DISK_COMBO, OnSelchangeComboDisk)
    ON_NOTIFY(NM_CLICK, IDC_PR_RESULT_LIST, OnClickPartitionList)
    ON_NOTIFY(NM_DBLCLK, IDC_PR_RESULT_LIST, OnDblclkPartitionList)
    ON_NOTIFY(LVN_KEYDOWN, IDC_PR_RESULT_LIST, OnKeydownPartitionList)
    ON_MESSAGE(WM_LISTEX_CELLCLICK, OnListCellClick)
    ON_WM_TIMER()
    ON_WM_CTLCOLOR()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

CDLGPartitionRecover::CDLGPartitionRecover(CWnd* parent)
    : CWizardDialog(IDD_PARTITION_RECOVER, parent, kRecoverLook, {IDC_PR_NEXT, IDC_PR_CANCEL}) {}

// The worker points into this object: it must be gone first, whatever way
// the window went.
CDLGPartitionRecover::~CDLGPartitionRecover() { StopAndWaitForSearch(); }

// Only the disk combo and the result list come from the dialog template and are attached here. The
// other controls are created in code by the Create and Build methods.
void CDLGPartitionRecover::DoDataExchange(CDataExchange* dx) {
    DDX_Control(dx, IDC_PR_DISK_COMBO, m_comboDisk);
    DDX_Control(dx, IDC_PR_RESULT_LIST, m_listResult);
}

// The order of the steps matters. The client rectangle and the font come before any page,
// CreateRangePage sets the rectangle that BuildRangeMap and CreateLbaControls build on, and
// CreateResultPage sets the one BuildReviewMap needs.
BOOL CDLGPartitionRecover::OnInitDialog() {
    // The base class runs DoDataExchange, so the combo and the list are attached to their windows
    // before the page methods move and fill them.
    CDialog::OnInitDialog();
    m_bSearchEnded = 0;
    m_brushFace.CreateSolidBrush(kWizardFace);
    m_brushBand.CreateSolidBrush(kWizardBand);
    m_brushLine.CreateSolidBrush(kWizardLine);
    m_brushWhite.CreateSolidBrush(kWizardWhite);
    m_bListClicked = 0;
    m_bDiskChanged = 0;
    m_nDisk = g_nMapCurDisk;
    // A negative index ends the opening early: no page is created, the timer does not start and
    // m_bBuilt stays false. OnDestroy can still run after this, which is why it tests the handles
    // of the maps and the frame.
    if (m_nDisk < 0) return FALSE;

    m_bReviewChanged = 0;
    // This flag is global, not the wizard's own. It starts at 0 because "Full Disk" is
    // preselected, follows the two range radios, and OnDestroy sets it to 1 again.
    g_bPartitionPickEnabled = 0;
    m_nPage = 1;
    PlaceWindow();
    GetClientRect(&m_rcClient);
    // The value is provisional although "Full Disk" is checked below. AcceptRange sets it from the
    // radio when the user leaves page 1, and StartSearch does the same for m_bQuickScan.
    m_bWholeDisk = 0;
    m_bQuickScan = 1;
    m_nRangeStart = 0;
    m_nScanTotal = 0;
    m_nScanDone = 0;
    m_bSearching = 0;
    CreateDialogFont(m_font);

    CreateRangePage();
    BuildRangeMap(m_nDisk);
    CreateLbaControls();
    CreateButtons();
    g_MyPartition.ResetTableCursor();
    // The edits must exist by now, so this has to follow CreateLbaControls.
    ShowWholeDiskRange();
    // SetCheck sends no click notification, so OnRadioFullDisk does not run. The state it would
    // set up (the whole range shown, both edits disabled, picking off) is set step by step in this
    // method instead.
    m_radioFullDisk.SetCheck(BST_CHECKED);
    m_radioSpecified.SetCheck(BST_UNCHECKED);
    m_btnBack.EnableWindow(FALSE);
    m_editFirst.EnableWindow(FALSE);
    m_editLast.EnableWindow(FALSE);
    CreateMethodPage();
    CreateResultPage();

    g_MyPartition.InitFoundList(m_nDisk);
    BuildReviewMap(m_nDisk);
    ShowResultPage(false);
    // Set only when all pages and both maps exist, and before the timer can deliver its first
    // tick.
    m_bBuilt = true;

    // Styles 1 and 3 both count as GPT. With style 3 and g_bGptSupported at 0, "Next >" is
    // disabled; with any other style it is enabled whatever that flag says.
    const bool gpt = g_nPartitionStyle[m_nDisk] == 1 || g_nPartitionStyle[m_nDisk] == 3;
    m_btnNext.EnableWindow(!(gpt && !g_bGptSupported));
    SetTimer(kWizardTimer, kWizardTimerMs);
    // This comes after the GPT test because that test may enable "Next >", which a dynamic disk
    // must leave off. The timer already runs, so ticks can arrive while the message box is open.
    RefuseDynamicDisk(m_nDisk);
    return TRUE;
}

// Nothing is searched on a dynamic disk: the user hears why, and "Next >"
// stays off until another disk is chosen.
bool CDLGPartitionRecover::RefuseDynamicDisk(int disk) {
    if (!IsDynamicDiskStyle(g_MyPartition.GetDiskStyle(disk))) return false;
    // The button goes off before the box opens, so it is already dead while the user reads.
    // AcceptRange tests the style again, so page 1 is not left even if the button were enabled by
    // another path.
    m_btnNext.EnableWindow(FALSE);
    platform::MessageBoxA(m_hWnd, kDynamicDiskRefused, kDynamicDiskCaption, MB_OK | MB_ICONWARNING);
    return true;
}

// SWP_NOMOVE makes the zero position meaningless and only the size is applied. Centring comes
// second because it depends on the new size.
void CDLGPartitionRecover::PlaceWindow() {
    SetWindowPos(nullptr, 0, 0, kWizardWidth, kWizardHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    CenterWindow();
}

void CDLGPartitionRecover::CreateRangePage() {
    const CRect& c = m_rcClient;
    // CreateMethodPage computes the same rectangle: one group box frames pages 1 and 2, and only
    // its title changes. The 80 pixels left at the bottom keep it clear of the buttons.
    const CRect g(c.left + 20, c.top + 70, c.right - 20, c.bottom - 80);
    m_groupBox.Create("Scanning Range", WS_VISIBLE | BS_GROUPBOX, g, this, IDC_PR_GROUP);
    const CRect full(g.left + 160, g.top + 20, g.right - 10, g.top + 40);
    m_radioFullDisk.Create(kFullDiskRadio, WS_VISIBLE | WS_TABSTOP | BS_AUTORADIOBUTTON, full, this, IDC_PR_FULL_DISK);
    // For a drop-down combo the height includes the opened list, so the 160 pixels are room for
    // the disk names and not the height of the closed box.
    const CRect combo(g.left + 20, g.top + 20, g.left + 140, g.top + 20 + 160);
    m_comboDisk.MoveWindow(&combo);
    m_comboDisk.ShowWindow(SW_SHOW);
    FillDiskCombo();
    const CRect specified(full.left, full.bottom + 10, full.right, full.bottom + 30);
    m_radioSpecified.Create(kSpecifiedRadio, WS_VISIBLE | WS_TABSTOP | BS_AUTORADIOBUTTON, specified, this,
                            IDC_PR_SPECIFIED);
    const CRect inner(g.left + 10, specified.bottom + 10, g.right - 10, g.bottom - 10);
    m_groupInner.Create("", WS_VISIBLE | BS_GROUPBOX, inner, this, 0xFFFF);
    const CRect hint(inner.left + 10, inner.top + 20, inner.right - 10, inner.top + 50);
    m_textMapHint.Create(kRangeMapHint, WS_VISIBLE, hint, this, IDC_PR_MAP_HINT);
    // Only the place is fixed here. BuildRangeMap creates the window in it, and the LBA controls
    // are stacked below it.
    m_rcRangeMap = CRect(inner.left + 10, hint.bottom + 10, inner.right - 10, hint.bottom + 10 + kRangeMapHeight);
    // Controls created in code start with the system font, so each needs the dialog font set. The
    // casts give the list's elements one common pointer type.
    for (CWnd* w :
         {static_cast<CWnd*>(&m_groupBox), static_cast<CWnd*>(&m_radioFullDisk), static_cast<CWnd*>(&m_comboDisk),
          static_cast<CWnd*>(&m_radioSpecified), static_cast<CWnd*>(&m_groupInner), static_cast<CWnd*>(&m_textMapHint)})
        w->SetFont(m_font);
}

void CDLGPartitionRecover::FillDiskCombo() {
    // Absent disks are skipped, so an entry's position is not its disk number: with disks 0 and 2
    // present, "Disk 2" is the second entry.
    for (int disk = 0; disk < kDiskSlots; ++disk)
        if (g_MyPartition.IsDiskPresent(disk)) m_comboDisk.AddString(("Disk " + std::to_string(disk)).c_str());
    // SelectString matches by prefix, searching from the top. "Disk 1" would also match "Disk 10",
    // but it stands earlier in the list and is found first.
    m_comboDisk.SelectString(-1, ("Disk " + std::to_string(m_nDisk)).c_str());
}

void CDLGPartitionRecover::CreateLbaControls() {
    const CRect total(m_rcRangeMap.left, m_rcRangeMap.bottom + 10, m_rcRangeMap.left + 450, m_rcRangeMap.bottom + 30);
    m_textTotal.Create(SectorTotalText(m_nDisk).c_str(), WS_VISIBLE, total, this, IDC_PR_TOTAL);
    const CRect firstLabel(total.left, total.bottom + 5, total.left + 90, total.bottom + 25);
    m_labelFirst.Create("Starting LBA : ", WS_VISIBLE | SS_LEFTNOWORDWRAP, firstLabel, this, IDC_PR_FIRST_LABEL);
    m_editFirst.Create(WS_VISIBLE | ES_AUTOHSCROLL,
                       CRect(firstLabel.right + 10, firstLabel.top, firstLabel.right + 310, firstLabel.bottom), this,
                       IDC_PR_FIRST_LBA);
    const CRect lastLabel(total.left, firstLabel.bottom + 5, total.left + 90, firstLabel.bottom + 25);
    m_labelLast.Create("Ending LBA : ", WS_VISIBLE | SS_LEFTNOWORDWRAP, lastLabel, this, IDC_PR_LAST_LABEL);
    m_editLast.Create(WS_VISIBLE | ES_AUTOHSCROLL,
                      CRect(lastLabel.right + 10, lastLabel.top, lastLabel.right + 310, lastLabel.bottom), this,
                      IDC_PR_LAST_LBA);
    for (CWnd* w :
         {static_cast<CWnd*>(&m_textTotal), static_cast<CWnd*>(&m_labelFirst), static_cast<CWnd*>(&m_editFirst),
          static_cast<CWnd*>(&m_labelLast), static_cast<CWnd*>(&m_editLast)})
        w->SetFont(m_font);
}

// The row is built from right to left, each button 90 wide with gaps of 10. Measured from the
// right edge, Cancel spans 110 to 20, Next 210 to 120 and Back 310 to 220.
void CDLGPartitionRecover::CreateButtons() {
    const CRect& c = m_rcClient;
    const CRect cancel(c.right - 110, c.bottom - 35, c.right - 20, c.bottom - 15);
    const CRect next(cancel.left - 100, cancel.top, cancel.left - 10, cancel.bottom);
    const CRect back(next.left - 100, next.top, next.left - 10, next.bottom);
    m_btnCancel.Create("Cancel", WS_VISIBLE | WS_TABSTOP, cancel, this, IDC_PR_CANCEL);
    m_btnNext.Create("Next >", WS_VISIBLE | WS_TABSTOP, next, this, IDC_PR_NEXT);
    m_btnBack.Create("< Back", WS_VISIBLE | WS_TABSTOP, back, this, IDC_PR_BACK);
    for (CWnd* w : {static_cast<CWnd*>(&m_btnCancel), static_cast<CWnd*>(&m_btnNext), static_cast<CWnd*>(&m_btnBack)})
        w->SetFont(m_font);
}

// These controls are created without WS_VISIBLE and stay hidden until OnButtonNext leaves page 1.
void CDLGPartitionRecover::CreateMethodPage() {
    const CRect& c = m_rcClient;
    const CRect g(c.left + 20, c.top + 70, c.right - 20, c.bottom - 80);
    m_radioQuickScan.Create("Quick Scan", WS_TABSTOP | BS_AUTORADIOBUTTON,
                            CRect(g.left + 10, g.top + 20, g.right - 10, g.top + 40), this, IDC_PR_QUICK_SCAN);
    m_textQuick.Create(kQuickScanText, 0, CRect(g.left + 60, g.top + 50, g.right - 60, g.top + 110), this,
                       IDC_PR_QUICK_TEXT);
    m_radioFullScan.Create("Full Scan", WS_TABSTOP | BS_AUTORADIOBUTTON,
                           CRect(g.left + 10, g.top + 120, g.right - 10, g.top + 140), this, IDC_PR_FULL_SCAN);
    m_textFull.Create(kFullScanText, 0, CRect(g.left + 60, g.top + 150, g.right - 60, g.top + 210), this,
                      IDC_PR_FULL_TEXT);
    for (CWnd* w : {static_cast<CWnd*>(&m_radioQuickScan), static_cast<CWnd*>(&m_textQuick),
                    static_cast<CWnd*>(&m_radioFullScan), static_cast<CWnd*>(&m_textFull)})
        w->SetFont(m_font);
    // StartSearch looks only at the "Full Scan" radio and takes everything else as a quick scan,
    // so this default agrees with m_bQuickScan.
    m_radioQuickScan.SetCheck(BST_CHECKED);
    m_radioFullScan.SetCheck(BST_UNCHECKED);
}

void CDLGPartitionRecover::CreateResultPage() {
    const CRect& c = m_rcClient;
    m_textListHint.Create(kListHint, SS_CENTER, CRect(c.left, c.top + 80, c.right - 20, c.top + 100), this,
                          IDC_PR_LIST_HINT);
    m_rcList = CRect(c.left + 40, c.top + 110, c.right - 40, c.bottom - 150);
    const CRect& list = m_rcList;
    m_listResult.MoveWindow(&list);
    m_listResult.SetExtendedStyle(LVS_EX_FULLROWSELECT);
    for (int i = 0; i < static_cast<int>(std::size(kResultColumns)); ++i) {
        CListCtrlExColumn column;
        column.nColumn = i;
        column.strHeading = kResultColumns[i].heading;
        column.nWidth = kResultColumns[i].width;
        // Column 0 carries the tick box. CountTickedRows and BuildNewLayout read the ticks from
        // the label column, and EnableAllRows enables cell 0 of each row.
        column.nKind = i == 0 ? kColumnKindCheckBox : kColumnKindText;
        column.nFormat = LVCFMT_CENTER;
        m_listResult.InsertColumn(column);
    }
    CRect frame = list;
    frame.InflateRect(kListFrame, kListFrame);
    m_frameList.Create(WS_DISABLED, frame, this, 0xFFFF);
    // Passing the list as the window to insert after puts the larger frame behind it. In front,
    // the frame would cover the rows.
    m_frameList.SetWindowPos(&m_listResult, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    m_rcReviewMap = CRect(c.left + 40, c.bottom - 126, c.right - 40, c.bottom - 60);
    // The bar lies over the upper 30 pixels of the review map's rectangle, so the two must not be
    // shown together.
    m_progress.Create(0, CRect(c.left + 40, c.bottom - 126, c.right - 40, c.bottom - 96), this, IDC_PR_PROGRESS);
    // The bar counts in percent. Sector counts are 64-bit and would not fit its 32-bit range.
    m_progress.SetRange32(0, 100);
    m_textProgress.Create("Scanning progress1:", 0, CRect(c.left + 40, c.bottom - 86, c.left + 520, c.bottom - 66),
                          this, IDC_PR_PROGRESS_TEXT);
    m_btnStop.Create("Stop", WS_TABSTOP, CRect(c.right - 100, c.bottom - 86, c.right - 40, c.bottom - 56), this,
                     IDC_PR_STOP);
    m_textReview.Create("New layout review :", SS_NOPREFIX,
                        CRect(c.left + 40, m_rcReviewMap.top - 18, c.right - 40, m_rcReviewMap.top - 2), this,
                        IDC_PR_REVIEW_LABEL);
    for (CWnd* w :
         {static_cast<CWnd*>(&m_textListHint), static_cast<CWnd*>(&m_listResult), static_cast<CWnd*>(&m_textProgress),
          static_cast<CWnd*>(&m_btnStop), static_cast<CWnd*>(&m_textReview)})
        w->SetFont(m_font);
}

// The review line holds as many lines as its text needs at the wizard's
// width: it grows upwards from the review map, and the list above gives up
// the room (never below a few rows of its own).
void CDLGPartitionRecover::PlaceReviewCaption(const std::string& text) {
    // The bottom edge is fixed 2 pixels above the review map, and the top is worked out below from
    // the height of the text.
    CRect label(m_rcList.left, 0, m_rcList.right, m_rcReviewMap.top - 2);
    CRect measured(0, 0, label.Width(), 0);
    {
        // The inner block releases the device context before any window is moved, and the old font
        // is selected back before that happens.
        CClientDC dc(&m_textReview);
        HGDIOBJ old = dc.SelectObject(&m_font);
        dc.DrawText(text.c_str(), &measured, kReviewTextFormat | DT_CALCRECT);
        dc.SelectObject(old);
    }
    // Measured from the client bottom, the map starts at 126 and the label ends at 128. One line
    // of 16 puts the list's bottom at 150, just where CreateResultPage put it; two lines make it
    // 166, with the label from 160 to 128. When the minimum height wins, the label gets only what
    // is left.
    const int listBottom = std::max(m_rcList.top + kMinListHeight,
                                    label.bottom - std::max<int>(measured.Height(), kReviewLineHeight) - kListToReview);
    label.top = listBottom + kListToReview;
    CRect shown;
    m_textReview.GetWindowRect(&shown);
    ScreenToClient(&shown);
    // The list's bottom is always 6 above the label's top, so an unchanged label means the list is
    // right too. Returning here spares a full repaint when nothing moved.
    if (shown == label) return;
    // A copy is changed and m_rcList keeps the original place, so a shorter text later gives the
    // list its room back.
    CRect list = m_rcList;
    list.bottom = listBottom;
    m_listResult.MoveWindow(&list);
    list.InflateRect(kListFrame, kListFrame);
    m_frameList.MoveWindow(&list);
    m_textReview.MoveWindow(&label);
    Invalidate();
}

// A disk map is made again for every disk it shows: its blocks come with its window.
void CDLGPartitionRecover::BuildRangeMap(int disk) {
    if (m_mapRange.GetSafeHwnd()) m_mapRange.DestroyWindow();
    m_mapRange.SetDiskIndex(disk);
    // A new map starts with picking off, which suits "Full Disk". OnRadioSpecifiedRange is what
    // turns picking on for the map that exists at that moment.
    m_mapRange.SetSelectable(0);
    m_mapRange.Create("", WS_CHILD | WS_VISIBLE | SS_NOTIFY, m_rcRangeMap, this, IDC_PR_DISK_MAP);
    // Tab reaches the map made again where it reached the first one: after
    // the range's radios and the hint over it.
    m_mapRange.SetWindowPos(&m_textMapHint, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    m_mapRange.SetDisk(disk, g_MyPartition.GetDiskStyle(disk), g_MyPartition.GetDiskId(disk));
    m_mapRange.SetSelectMode(kMapDisabled);
    // DiskSectors reads m_nDisk, not the parameter, so m_nDisk must already hold the new disk when
    // a map is built. The same goes for BuildReviewMap.
    m_mapRange.SetDiskSize(DiskSectors());
    m_mapRange.SetCaption(g_MyPartition.GetDiskName(disk));
}

void CDLGPartitionRecover::BuildReviewMap(int disk) {
    if (m_mapReview.GetSafeHwnd()) m_mapReview.DestroyWindow();
    m_mapReview.SetDiskIndex(disk);
    // Both maps carry the same control id, so they can be told apart only through their members,
    // not by looking up the id.
    m_mapReview.Create("", WS_CHILD | WS_VISIBLE | SS_NOTIFY, m_rcReviewMap, this, IDC_PR_DISK_MAP);
    m_mapReview.SetDisk(disk, g_MyPartition.GetDiskStyle(disk), g_MyPartition.GetDiskId(disk));
    m_mapReview.SetDiskSize(DiskSectors());
    m_mapReview.SetCaption(g_MyPartition.GetDiskName(disk));
}

// Every way out (Cancel, the close box, Alt+F4) comes here: a running search
// is stopped and its worker awaited before the window may go.
void CDLGPartitionRecover::OnCancel() {
    StopAndWaitForSearch();
    CDialog::OnCancel();
}

// Finish has already waited when it comes here, and the second call returns at once because
// m_bWorkerOwed is false.
void CDLGPartitionRecover::OnOK() {
    StopAndWaitForSearch();
    CDialog::OnOK();
}

void CDLGPartitionRecover::OnDestroy() {
    // This covers a window destroyed without passing through OnCancel or OnOK. The worker has to
    // be gone before the controls and the timer are.
    StopAndWaitForSearch();
    KillTimer(kWizardTimer);
    g_bPartitionPickEnabled = 1;
    if (m_mapRange.GetSafeHwnd()) m_mapRange.DestroyWindow();
    if (m_mapReview.GetSafeHwnd()) m_mapReview.DestroyWindow();
    if (m_frameList.GetSafeHwnd()) m_frameList.DestroyWindow();
    CDialog::OnDestroy();
}

HBRUSH CDLGPartitionRecover::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlType) {
    // A missing window yields id 0 and falls through to the base class, as do controls not listed
    // here.
    switch (wnd ? wnd->GetDlgCtrlID() : 0) {
        case IDC_PR_FULL_DISK:
        case IDC_PR_SPECIFIED:
        case IDC_PR_MAP_HINT:
        case IDC_PR_TOTAL:
        case IDC_PR_FIRST_LABEL:
        case IDC_PR_LAST_LABEL:
        case IDC_PR_QUICK_SCAN:
        case IDC_PR_QUICK_TEXT:
        case IDC_PR_FULL_TEXT:
        case IDC_PR_LIST_HINT:
        case IDC_PR_GROUP:
        case IDC_PR_FULL_SCAN:
        case IDC_PR_REVIEW_LABEL:
        case IDC_PR_PROGRESS_TEXT: dc->SetBkMode(TRANSPARENT); return m_brushFace;
        case IDC_PR_FIRST_LBA:
        case IDC_PR_LAST_LBA:
            // Both radio handlers disable the edits, so the white background is what marks the LBA
            // fields as a chosen range rather than the fixed whole disk.
            if (m_radioSpecified.GetCheck() == BST_CHECKED) {
                // The background colour fills behind the characters and the returned brush fills
                // the rest of the field, so the two must be the same colour. The brushes are
                // members because they are used after this method returns.
                dc->SetBkColor(kWizardWhite);
                return m_brushWhite;
            }
            dc->SetBkColor(kWizardFace);
            return m_brushFace;
        default: return CDialog::OnCtlColor(dc, wnd, ctlType);
    }
}
