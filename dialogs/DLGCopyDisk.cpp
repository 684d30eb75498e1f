// The Disk Copy wizard's start, layout and looks; the pages and Finish are in
// DLGCopyDiskPages.cpp.
#include "dialogs/DLGCopyDisk.h"

#include <string>

#include "controls/DiskMapPick.h"
#include "dialogs/DLGCopyDiskTexts.h"
#include "dialogs/DialogLook.h"
#include "engine/disk/DiskEngineTables.h"
#include "engine/disk/DiskTable.h"
#include "engine/disk/MyPartition.h"
#include "platform/System.h"
#include "res/DataBackupResource.h"

namespace {

constexpr int kDiskIconSize = 20;

// The disk engine fills the wizard's list through this: every row shows the
// disk icon.
class DiskRows final : public ReportListTarget {
public:
    explicit DiskRows(CListCtrl& list) : list_(list) {}
    int GetItemCount() const override { return list_.GetItemCount(); }
    int InsertItem(int index, std::string_view text) override {
        // A string_view need not end in a null character, so the text is copied into a string
        // before c_str. The last argument is the image index, 0 being the first icon that
        // SetUpList adds.
        return list_.InsertItem(index, std::string(text).c_str(), 0);
    }
    void SetItemText(int item, int column, std::string_view text) override {
        list_.SetItemText(item, column, std::string(text).c_str());
    }

private:
    CListCtrl& list_;
};

// The image list keeps its own copy, so the loaded icon is destroyed here. An icon that fails to
// load takes no index, and those added after it move down by one.
void AddIcon(CImageList& images, UINT id) {
    if (HICON icon = static_cast<HICON>(
            ::LoadImageA(AfxGetResourceHandle(), MAKEINTRESOURCEA(id), IMAGE_ICON, kDiskIconSize, kDiskIconSize, 0))) {
        images.Add(icon);
        ::DestroyIcon(icon);
    }
}

}  // namespace

BEGIN_MESSAGE_MAP(CDLGCopyDisk, CWizardDialog)
    ON_BN_CLICKED(IDC_CD_BACK, OnButtonBack)
    ON_BN_CLICKED(IDC_CD_NEXT, OnButtonNext)
    ON_BN_CLICKED(IDC_CD_CANCEL, OnButtonCancel)
    ON_BN_CLICKED(IDC_CD_DELETE_PARTITIONS, OnRadioDeletePartitions)
    ON_BN_CLICKED(IDC_CD_KEEP_PARTITIONS, OnRadioKeepPartitions)
    ON_NOTIFY(NM_CLICK, IDC_CD_LIST, OnClickDiskList)
    ON_NOTIFY(NM_RCLICK, IDC_CD_LIST, OnRclickDiskList)
    ON_NOTIFY(NM_DBLCLK, IDC_CD_LIST, OnDblclkDiskList)
    ON_NOTIFY(NM_RDBLCLK, IDC_CD_LIST, OnRdblclkDiskList)
    ON_NOTIFY(LVN_ITEMCHANGED, IDC_CD_LIST, OnItemchangedDiskList)
    ON_WM_CTLCOLOR()
    ON_WM_CLOSE()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

CDLGCopyDisk::CDLGCopyDisk(CWnd* parent)
    : CWizardDialog(IDD_COPY_DISK, parent, CopyWizardLook("Welcome to the Disk Clone Wizard."),
                    {IDC_CD_NEXT, IDC_CD_CANCEL}) {}

void CDLGCopyDisk::DoDataExchange(CDataExchange* dx) {
    DDX_Control(dx, IDC_CD_MESSAGE, m_textMessage);
    DDX_Control(dx, IDC_CD_CANCEL, m_btnCancel);
    DDX_Control(dx, IDC_CD_BACK, m_btnBack);
    DDX_Control(dx, IDC_CD_NEXT, m_btnNext);
    DDX_Control(dx, IDC_CD_LIST, m_listDisks);
}

// The order matters: the base call attaches the template's controls, and ComputeLayout sets the
// rectangles that the guide, the map and the template controls are placed by. The fonts are made
// before the controls that are given them.
BOOL CDLGCopyDisk::OnInitDialog() {
    CDialog::OnInitDialog();
    m_nPage = -1;
    m_brushFace.CreateSolidBrush(kDialogFace);
    // A global that other dialogs and the engine's callers share, so it is set here instead of
    // keeping what an earlier selection left in it.
    g_nSelectedDisk = 0;
    CreateDialogFont(m_fontList);
    CreateDialogFont(m_fontText);
    m_listDisks.SetBkColor(RGB(255, 255, 255));
    m_listDisks.SetTextBkColor(RGB(255, 255, 255));
    m_listDisks.SetTextColor(RGB(0, 0, 0));
    m_listDisks.SetFont(m_fontList);
    m_nSourceSectors = 0;
    // Neither value is a list index and the two differ, so no row matches them at the start.
    // SetUpList then sets m_nShownRow to -1 through ListDisks.
    m_nShownRow = -3;
    m_nClickedRow = -4;
    m_btnBack.EnableWindow(FALSE);
    m_btnNext.EnableWindow(FALSE);
    ComputeLayout();
    SetUpList();
    CreatePageControls();
    BuildDiskMap(m_nSourceDisk, IDC_CD_MAP, false);
    PlaceTemplateControls();
    if (!m_textMessage.GetSafeHwnd())
        platform::MessageBoxA(m_hWnd, "Create CStatic control failed.", "Error.", MB_OK | MB_ICONWARNING);
    m_nSourceSectors = 0;
    SetGuide(kSourceGuide);
    // FALSE keeps the focus that SetUpList gave the list; with TRUE the dialog manager would set
    // it to the first control that takes it.
    return FALSE;
}

// The rectangles hang from the client area's edges, in pixels. The guide (54 to 91) and the map
// (96 to 162) lie one above the other, while m_rcConfirm starts at 76 and covers part of the same
// space, so its content cannot be shown together with them.
void CDLGCopyDisk::ComputeLayout() {
    GetClientRect(&m_rcClient);
    const CRect& c = m_rcClient;
    m_rcMap = CRect(c.left + 6, c.top + 96, c.right - 12, c.top + 162);
    m_rcGuide = CRect(c.left + 6, c.top + 54, c.right - 12, c.top + 91);
    m_rcConfirm = CRect(c.left + 6, c.top + 76, c.right - 12, c.bottom - 78);
}

void CDLGCopyDisk::SetUpList() {
    m_listDisks.SetExtendedStyle(LVS_EX_FULLROWSELECT);
    m_images.Create(kDiskIconSize, kDiskIconSize, ILC_COLOR32 | ILC_MASK, 4, 1);
    AddIcon(m_images, IDI_COPY_DISK);
    AddIcon(m_images, IDI_COPY_DISK_MARK);
    m_listDisks.InsertColumn(0, "Disk", LVCFMT_LEFT, 120);
    m_listDisks.InsertColumn(1, "Disk ID", LVCFMT_LEFT, 100);
    m_listDisks.InsertColumn(2, "Size", LVCFMT_LEFT, 100);
    m_listDisks.InsertColumn(3, "Num of partitions", LVCFMT_LEFT, 200);
    m_listDisks.SetImageList(m_images.GetSafeHandle(), LVSIL_SMALL);
    // No slot has the number -1, so no disk is left out. The columns and icons are set up first,
    // because the rows refer to both by index.
    ListDisks(-1);
    if (m_listDisks.GetItemCount() == 0) return;
    MarkRow(g_MyPartition.FindDiskByIndex(m_nSourceDisk));
    m_listDisks.SendMessage(LVM_ENSUREVISIBLE, 0, FALSE);
    m_listDisks.SetFocus();
}

// Once a disk is left out, a row number no longer has to equal a disk number: without disk 0, the
// next disk listed takes row 0.
void CDLGCopyDisk::ListDisks(int leftOut) {
    m_listDisks.DeleteAllItems();
    DiskRows rows(m_listDisks);
    for (int disk = 0; disk < kDiskSlots; ++disk)
        if (disk != leftOut) g_MyPartition.FillDiskList(rows, disk);
    // The rows moved: the next click rebuilds the map whatever row it hits.
    m_nShownRow = -1;
}

// These controls are not in the dialog template, so they need the layout and m_fontText to exist
// already. The guide is created with the target page's text, which OnInitDialog replaces through
// SetGuide, and the radio buttons stay hidden until a page shows them.
void CDLGCopyDisk::CreatePageControls() {
    m_textGuide.Create(kTargetGuide, WS_CHILD | WS_VISIBLE, m_rcGuide, this, IDC_CD_GUIDE);
    m_textGuide.SetFont(m_fontText);
    const CRect& c = m_rcClient;
    const CRect deleteRect(c.left + 26, c.top + 191, c.right - 12, c.top + 211);
    const CRect keepRect(c.left + 26, c.top + 241, c.right - 12, c.top + 261);
    const DWORD style = WS_CHILD | WS_VISIBLE | WS_GROUP | BS_AUTORADIOBUTTON;
    m_radioDelete.Create("Delete partitions on the destination hard disk.", style, deleteRect, this,
                         IDC_CD_DELETE_PARTITIONS);
    m_radioKeep.Create("No,I do not want to delete partitions.", style, keepRect, this, IDC_CD_KEEP_PARTITIONS);
    for (CButton* radio : {&m_radioDelete, &m_radioKeep}) {
        radio->SetFont(m_fontText);
        radio->ShowWindow(SW_HIDE);
    }
}

// Places the template's controls from the client rectangle, so ComputeLayout must have run. The
// buttons are 88 pixels wide with gaps of 10, set from the right: in a client area 600 wide Cancel
// spans 485 to 573, Next 387 to 475 and Back 289 to 377.
void CDLGCopyDisk::PlaceTemplateControls() {
    const CRect& c = m_rcClient;
    const CRect list(c.left + 6, c.top + 172, c.right - 12, c.bottom - 92);
    m_listDisks.MoveWindow(&list);
    if (m_textMessage.GetSafeHwnd()) {
        const CRect message(c.left + 6, c.bottom - 82, c.right - 12, c.bottom - 54);
        m_textMessage.MoveWindow(&message);
        m_textMessage.SetFont(m_fontText);
    }
    const CRect cancel(c.right - 115, c.bottom - 36, c.right - 27, c.bottom - 10);
    m_btnCancel.MoveWindow(&cancel);
    const CRect next(c.right - 213, c.bottom - 36, c.right - 125, c.bottom - 10);
    m_btnNext.MoveWindow(&next);
    const CRect back(c.right - 311, c.bottom - 36, c.right - 223, c.bottom - 10);
    m_btnBack.MoveWindow(&back);
}

// The map is made again for every disk shown: its blocks come with its window.
void CDLGCopyDisk::BuildDiskMap(int disk, int id, bool afterClick) {
    // A window object can hold only one window at a time, so the old map goes before Create makes
    // the next one. On the first call there is none to destroy.
    if (m_map.GetSafeHwnd()) m_map.DestroyWindow();
    m_map.SetDiskIndex(disk);
    m_map.SetSelectable(1);
    // SS_NOTIFY lets the static control take mouse input; without it the clicks would fall through
    // to the dialog.
    m_map.Create("", WS_CHILD | WS_VISIBLE | SS_NOTIFY, m_rcMap, this, static_cast<UINT>(id));
    m_map.SetDisk(disk, g_MyPartition.GetDiskStyle(disk), g_MyPartition.GetDiskId(disk));
    const std::int64_t sectors = g_MyPartition.GetDiskSectorCount(disk);
    // The count is signed. A negative one cast directly would become an enormous size (-1 would
    // turn into 2^64 - 1), so anything not above zero is passed as 0.
    m_map.SetDiskSize(sectors > 0 ? static_cast<std::uint64_t>(sectors) : 0);
    m_map.SetCaption(g_MyPartition.GetDiskName(disk));
    // The build in OnInitDialog stops here. After a click, an existing selection is dropped before
    // the map is switched to its highlighted mode and repainted.
    if (!afterClick) return;
    if (m_map.HasSelection()) m_map.ClearSelection();
    m_map.SetSelectMode(kMapHighlighted);
    m_map.Invalidate();
}

void CDLGCopyDisk::PaintPage(CDC& dc) {
    // Page 1 gets no list frame, and a paint that comes before the list is attached has nothing to
    // measure.
    if (m_nPage == 1 || !m_listDisks.GetSafeHwnd()) return;
    FrameChildControl(dc, *this, m_listDisks, kCopyWizardListFrame);
}

// Windows paints the control's background with the returned brush after this call ends, so the
// brush is a member and not a local. Transparent text lets that colour show behind the letters; a
// null window counts as id 0 and takes the default branch.
HBRUSH CDLGCopyDisk::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlType) {
    switch (wnd ? wnd->GetDlgCtrlID() : 0) {
        case IDC_CD_MESSAGE:
        case IDC_CD_GUIDE:
        case IDC_CD_DELETE_PARTITIONS:
        case IDC_CD_KEEP_PARTITIONS: dc->SetBkMode(TRANSPARENT); return m_brushFace;
        default: return CDialog::OnCtlColor(dc, wnd, ctlType);
    }
}

// Default hands the current WM_CLOSE, with its own parameters, to the window's default procedure.
void CDLGCopyDisk::OnClose() { Default(); }

// The lock is a global and outlives the wizard, so it is released here, however the dialog was
// ended. The map goes before the base class does its own clean-up.
void CDLGCopyDisk::OnDestroy() {
    g_bDiskMapLocked = 0;
    if (m_map.GetSafeHwnd()) m_map.DestroyWindow();
    CDialog::OnDestroy();
}
