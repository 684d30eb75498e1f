// The Copy Partition wizard's window: its place and controls, the list and its
// cell answers, the painting and the key filter. The pages' rules and Finish
// are in DLGCopyPartitionPages.cpp.
#include "dialogs/DLGCopyPartition.h"

#include <algorithm>
#include <cstdio>

#include "controls/DiskMapPick.h"
#include "dialogs/CopyPartitionRows.h"
#include "dialogs/CopyPartitionRules.h"
#include "dialogs/DialogLook.h"
#include "engine/common/ListTarget.h"
#include "engine/disk/DiskTable.h"
#include "engine/disk/MyPartition.h"
#include "res/CopyPartitionResource.h"
#include "res/DataBackupResource.h"

namespace {

// Builds, lays out and paints the partition copy wizard's window and answers its list.
// OnInitDialog resets the shared selection, lets the disk engine append empty rows through
// CopyListRows, gathers their texts in m_Rows, and creates the text controls before PlaceControls
// moves them. The list then asks for cell texts by message, and OnListGetCellData looks them up in
// m_Rows by row and column, so rows and texts must stay in step. SetMessage can shift the border
// between list and message line to fit its text.
constexpr UINT_PTR kCopyFocusTimer = 1;
constexpr UINT kCopyFocusMs = 10;
constexpr int kCopyWindowWidth = 600;
constexpr int kCopyWindowHeight = 560;
// The message line sits above the buttons, from 52 pixels above the bottom
// edge up: 42 pixels high, or as high as its text needs, the list above it
// giving up the room but never below a few rows of its own.
constexpr int kCopyMessageBottom = 52;
constexpr int kCopyMessageHeight = 42;
constexpr int kCopyListTop = 78;
constexpr int kCopyListToMessage = 2;
constexpr int kCopyMinListHeight = 120;
// How a static text control wraps its text.
constexpr UINT kCopyMessageFormat = DT_WORDBREAK | DT_EXPANDTABS;

struct CopyColumn {
    const char* heading;
    int width;
    int format;
};
// The position is the column number handed to m_Rows->Text, and the source page reads the file
// system name as column 1, so reordering needs changes there too.
constexpr CopyColumn kCopyColumns[kCopyPartitionColumns] = {
    {"Volume Label", 150, LVCFMT_LEFT}, {"File System", 100, LVCFMT_LEFT}, {"Partition Size", 100, LVCFMT_RIGHT},
    {"Used space", 100, LVCFMT_RIGHT},  {"Free space", 100, LVCFMT_RIGHT}, {"Status", 100, LVCFMT_LEFT},
    {"Flag", 100, LVCFMT_LEFT},
};

// The disk engine appends the list's empty rows through this.
class CopyListRows final : public ListTarget {
public:
    // Keeps only a reference: the list must outlive this adapter.
    explicit CopyListRows(CListCtrl& list) : list_(list) {}
    int GetItemCount() const override { return list_.GetItemCount(); }
    // A string_view need not end in a zero, so the text is copied into a string before c_str is
    // taken.
    int InsertItem(int index, std::string_view text) override {
        return list_.InsertItem(index, std::string(text).c_str());
    }

private:
    CListCtrl& list_;
};

}  // namespace

BEGIN_MESSAGE_MAP(CDLGCopyPartition, CWizardDialog)
    ON_BN_CLICKED(IDC_CP_BACK, OnButtonBack)
    ON_BN_CLICKED(IDC_CP_NEXT, OnButtonNext)
    ON_BN_CLICKED(IDC_CP_CANCEL, OnButtonCancel)
    ON_NOTIFY(NM_CLICK, IDC_CP_LIST, OnClickPartitionList)
    ON_NOTIFY(LVN_ITEMCHANGED, IDC_CP_LIST, OnItemchangedPartitionList)
    ON_MESSAGE(WM_LIST_GETCELL, OnListGetCellData)
    ON_MESSAGE(WM_LIST_CELLCLICK, OnListCellClick)
    ON_MESSAGE(WM_LIST_CANFOCUSCOLUMN, OnListNavigateTest)
    ON_WM_CTLCOLOR()
    ON_WM_TIMER()
    ON_WM_CLOSE()
END_MESSAGE_MAP()

CDLGCopyPartition::CDLGCopyPartition(CWnd* parent)
    : CWizardDialog(IDD_COPY_PARTITION, parent, CopyWizardLook("Welcome to the Partition Copy Wizard."),
                    {IDC_CP_NEXT, IDC_CP_CANCEL}),
      m_Rows(std::make_unique<CopyPartitionRows>()) {}

// Defined here because the header only forward declares CopyPartitionRows, and the unique_ptr
// needs the complete type to delete it.
CDLGCopyPartition::~CDLGCopyPartition() = default;

void CDLGCopyPartition::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_CP_NEXT, m_btnNext);
    DDX_Control(dx, IDC_CP_BACK, m_btnBack);
    DDX_Control(dx, IDC_CP_CANCEL, m_btnCancel);
    DDX_Control(dx, IDC_CP_LIST, m_list);
}

BOOL CDLGCopyPartition::OnInitDialog() {
    CDialog::OnInitDialog();
    m_nSourceDisk = g_nMapCurDisk;
    m_strTargetStyle.clear();
    m_nTargetKind = 0;
    m_nNewPartitionKind = 0;
    m_nSourceRegionSectors = m_nTargetRegionSectors = 0;
    m_nSourceStyle = g_MyPartition.GetDiskStyle(m_nSourceDisk);
    m_brushFace.CreateSolidBrush(kDialogFace);
    CreateDialogFont(m_font);
    PlaceWindow();
    g_bMapPicked = 0;
    // Negative, so it names no disk: ServeTargetClick asks for a target's style only from 0 up.
    g_nSelectedDisk = -2;
    m_btnBack.EnableWindow(FALSE);

    m_list.SetExtendedStyle(LVS_EX_FULLROWSELECT);
    m_list.SetFont(m_font);
    CreateColumns();
    CopyListRows rows(m_list);
    // These rows are matched to m_Rows by number alone, so FillPartitionList has to follow before
    // a row is selected.
    for (int disk = 0; disk < kDiskSlots; ++disk) g_MyPartition.InsertDiskRows(rows, disk);
    FillPartitionList();
    // The disk number comes from a global and indexes nameRow, hence the range check.
    if (m_list.GetItemCount() > 0 && m_nSourceDisk >= 0 && m_nSourceDisk < kDiskSlots) {
        SelectRow(m_Rows->nameRow[m_nSourceDisk]);
        m_list.SendMessage(LVM_ENSUREVISIBLE, 0, FALSE);
        m_list.SetFocus();
    }

    const DWORD textStyle = WS_CHILD | WS_VISIBLE | SS_NOTIFY;
    m_textGuide.Create("", textStyle, CRect(0, 0, 1, 1), this, IDC_CP_GUIDE);
    m_textMessage.Create("", textStyle, CRect(0, 0, 1, 1), this, IDC_CP_MESSAGE);
    m_textGuide.SetFont(m_font);
    m_textMessage.SetFont(m_font);
    PlaceControls();
    EnableNext(false);
    SetTimer(kCopyFocusTimer, kCopyFocusMs, nullptr);
    SetGuide(kCopyGuideSource);
    SetMessage("");
    m_nPage = -1;
    // FALSE tells the dialog manager to leave the focus where it was set here.
    return FALSE;
}

// Centred on its owner and kept inside the work area, so the taskbar never
// hides the buttons.
void CDLGCopyPartition::PlaceWindow() {
    // The size comes first, since CenterWindow centres the window by its current size; SWP_NOMOVE
    // makes the two zeros count for nothing.
    SetWindowPos(nullptr, 0, 0, kCopyWindowWidth, kCopyWindowHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    CenterWindow();
}

// In a client area 500 high the list runs from 78 to 404, the message from 406 to 448 and the
// buttons from 464 to 490. The buttons are 88 wide with gaps of 10.
void CDLGCopyPartition::PlaceControls() {
    CRect c;
    GetClientRect(&c);
    PlaceGuide(false);
    m_list.MoveWindow(CRect(c.left + 6, c.top + kCopyListTop, c.right - 12,
                            c.bottom - kCopyMessageBottom - kCopyMessageHeight - kCopyListToMessage));
    m_textMessage.MoveWindow(CRect(c.left + 6, c.bottom - kCopyMessageBottom - kCopyMessageHeight, c.right - 12,
                                   c.bottom - kCopyMessageBottom));
    m_btnCancel.MoveWindow(CRect(c.right - 98, c.bottom - 36, c.right - 10, c.bottom - 10));
    m_btnNext.MoveWindow(CRect(c.right - 196, c.bottom - 36, c.right - 108, c.bottom - 10));
    m_btnBack.MoveWindow(CRect(c.right - 294, c.bottom - 36, c.right - 206, c.bottom - 10));
    for (CWnd* button :
         {static_cast<CWnd*>(&m_btnBack), static_cast<CWnd*>(&m_btnNext), static_cast<CWnd*>(&m_btnCancel)})
        button->SetFont(m_font);
}

// The tall form ends 96 above the bottom, which is 52 + 42 + 2, the list's own lower edge at the
// smallest message height. It covers the list's place, so the list must be hidden while it is
// used.
void CDLGCopyPartition::PlaceGuide(bool tall) {
    CRect c;
    GetClientRect(&c);
    m_textGuide.MoveWindow(CRect(c.left + 6, c.top + 52, c.right - 12, tall ? c.bottom - 96 : c.top + 72));
}

void CDLGCopyPartition::CreateColumns() {
    m_images.Create(20, 20, ILC_COLOR32 | ILC_MASK, 4, 1);
    // Image indexes follow the order of loading; an icon that fails to load is skipped and the
    // next one takes its index.
    for (UINT icon : {IDI_COPY_DISK, IDI_COPY_DISK_MARK})
        if (HICON image = ::LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCEA(icon))) m_images.Add(image);
    for (int i = 0; i < kCopyPartitionColumns; ++i)
        m_list.InsertColumn(i, kCopyColumns[i].heading, kCopyColumns[i].format, kCopyColumns[i].width);
    m_list.SetImageList(m_images.GetSafeHandle(), LVSIL_SMALL);
    m_list.EnableColumnFocus(false);
}

void CDLGCopyPartition::FillPartitionList() {
    FillCopyPartitionRows(g_MyPartition, *m_Rows);
    // The globals mirror m_Rows and are valid only for its latest fill.
    for (int disk = 0; disk < kCopyRowDisks; ++disk) {
        g_nCopyRowIndex[disk] = m_Rows->blankRow[disk];
        g_nCopyRowPart[disk] = m_Rows->nameRow[disk];
        g_nCopyRowDisk[disk] = m_Rows->separatorRow[disk];
    }
}

void CDLGCopyPartition::SelectRow(int row) {
    if (row < 0 || row >= m_list.GetItemCount()) return;
    // SetItemState sends LVN_ITEMCHANGED before it returns; the flag keeps that from being served
    // as the user's choice. OnClickPartitionList reads the selection mark, so it is moved along.
    m_bSelecting = true;
    m_list.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    m_list.SendMessage(LVM_SETSELECTIONMARK, 0, row);
    m_bSelecting = false;
}

LRESULT CDLGCopyPartition::OnListGetCellData(WPARAM, LPARAM lp) {
    auto* cell = reinterpret_cast<ListCell*>(lp);
    if (cell == nullptr) return 0;
    cell->m_strText = m_Rows->Text(cell->m_nItem, cell->m_nSubItem).c_str();
    cell->m_bNoSelectionColor = 0;
    return 0;
}

LRESULT CDLGCopyPartition::OnListNavigateTest(WPARAM, LPARAM lp) {
    auto* query = reinterpret_cast<ListFocusQuery*>(lp);
    // The answer goes back inside the query: column 2 is refused, and other columns keep the value
    // the list sent.
    if (query != nullptr && query->nRequestedColumn == 2) query->bAllowed = 0;
    return 0;
}

LRESULT CDLGCopyPartition::OnListCellClick(WPARAM, LPARAM lp) {
    if (const auto* hit = reinterpret_cast<const ListCellHit*>(lp)) {
        char trace[64];
        // Two numbers of up to 11 characters make at most 48 in all, so 64 is enough.
        std::snprintf(trace, sizeof trace, "User hit item %d, subitem %d \n", hit->nItem, hit->nSubItem);
        ::OutputDebugStringA(trace);
    }
    return 0;
}

void CDLGCopyPartition::SetMessage(const std::string& text) {
    // Placed first, so the control already has its new size when the text is set.
    PlaceMessage(text);
    SetTransparentText(*this, m_textMessage, text.c_str());
}

// A refusal that needs several lines (why no copy goes into an extended
// partition, the detail after it) shows whole above the buttons.
void CDLGCopyPartition::PlaceMessage(const std::string& text) {
    if (!m_textMessage.GetSafeHwnd()) return;
    CRect c;
    GetClientRect(&c);
    CRect message(c.left + 6, 0, c.right - 12, c.bottom - kCopyMessageBottom);
    // DT_CALCRECT keeps this width and, with word breaking, extends the height to the wrapped
    // lines.
    CRect measured(0, 0, message.Width(), 0);
    {
        CClientDC dc(&m_textMessage);
        // Without the control's font the text would be measured in the DC's default one. The old
        // font goes back before the DC is released.
        HGDIOBJ old = dc.SelectObject(&m_font);
        dc.DrawText(text.c_str(), &measured, kCopyMessageFormat | DT_CALCRECT);
        dc.SelectObject(old);
    }
    // With a client height of 500 the message ends at 448. Text 30 high still gets 42 and starts
    // at 406; text 100 high starts at 348 and the list ends at 346. Text 300 high would start at
    // 148 but is held at 200, which leaves the list its 120.
    message.top = std::max<int>(c.top + kCopyListTop + kCopyMinListHeight + kCopyListToMessage,
                                message.bottom - std::max<int>(measured.Height(), kCopyMessageHeight));
    CRect shown;
    m_textMessage.GetWindowRect(&shown);
    ScreenToClient(&shown);
    // Most changes of text keep the same place; stopping here saves moving the list and repainting
    // the whole dialog.
    if (shown == message) return;
    m_list.MoveWindow(CRect(c.left + 6, c.top + kCopyListTop, c.right - 12, message.top - kCopyListToMessage));
    m_textMessage.MoveWindow(&message);
    Invalidate();
}

void CDLGCopyPartition::SetGuide(const char* text) { m_textGuide.SetWindowText(text); }

void CDLGCopyPartition::EnableNext(bool enable) { m_btnNext.EnableWindow(enable ? TRUE : FALSE); }

void CDLGCopyPartition::OnTimer(UINT_PTR id) {
    // The flag starts true, so only the first tick moves the focus. The timer keeps running until
    // OnClose, and later ticks must not pull the focus off a button.
    if (id == kCopyFocusTimer && m_bFocusListOnTick) {
        m_bFocusListOnTick = false;
        m_list.SetFocus();
        return;
    }
    CDialog::OnTimer(id);
}

void CDLGCopyPartition::PaintPage(CDC& dc) {
    // The last page hides the list, so no frame is drawn around it.
    if (m_nPage > 0) return;
    FrameChildControl(dc, *this, m_list, kCopyWizardListFrame);
}

HBRUSH CDLGCopyPartition::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlType) {
    const int id = wnd ? wnd->GetDlgCtrlID() : 0;
    if (ctlType == CTLCOLOR_STATIC && (id == IDC_CP_GUIDE || id == IDC_CP_MESSAGE)) {
        dc->SetBkMode(TRANSPARENT);
        // The dialog keeps ownership of the brush, which must live as long as the controls paint
        // with it.
        return static_cast<HBRUSH>(m_brushFace.GetSafeHandle());
    }
    return CDialog::OnCtlColor(dc, wnd, ctlType);
}

void CDLGCopyPartition::OnClose() {
    KillTimer(kCopyFocusTimer);
    Default();
}
