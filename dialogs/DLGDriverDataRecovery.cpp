#include "dialogs/DLGDriverDataRecovery.h"

#include "afx/AfxShowNow.h"
#include "dialogs/DialogLook.h"
#include "dialogs/VolumeRows.h"
#include "engine/recovery/FileRecovery.h"
#include "platform/System.h"
#include "res/Resource.h"

namespace {

constexpr int kVolumeBandLine = 50;
constexpr int kVolumeIconSide = 48;
constexpr char kSelectPartition[] = "Please select a partition.";
// The size shown is the file system's, which may be less than its partition's.
constexpr const char* kHeadings[] = {"Volume", "Name", "File System", "File System Size"};

}  // namespace

BEGIN_MESSAGE_MAP(CDLGDriverDataRecovery, CDialog)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CDLGDriverDataRecovery::CDLGDriverDataRecovery(CWnd* parent) : CDialog(IDD_DEVICES, parent) {}

void CDLGDriverDataRecovery::DoDataExchange(CDataExchange* dx) {
    DDX_Control(dx, IDOK, m_btnOk);
    DDX_Control(dx, IDCANCEL, m_btnCancel);
    DDX_Control(dx, IDC_DEVICE_LIST, m_list);
}

BOOL CDLGDriverDataRecovery::OnInitDialog() {
    CDialog::OnInitDialog();
    m_szVolume[0] = m_szVolume[1] = m_szVolume[2] = 0;
    m_list.SetBkColor(RGB(255, 255, 255));
    m_list.SetTextBkColor(RGB(255, 255, 255));
    m_list.SetTextColor(RGB(0, 0, 0));
    CreateDialogFont(m_font);
    m_list.SetFont(m_font);
    if (m_images.Create(kVolumeIconSide, kVolumeIconSide, ILC_COLOR32 | ILC_MASK, 4, 1)) {
        if (HICON icon = static_cast<HICON>(::LoadImageA(AfxGetResourceHandle(), MAKEINTRESOURCEA(IDI_VOLUME),
                                                         IMAGE_ICON, kVolumeIconSide, kVolumeIconSide, 0))) {
            m_images.Add(icon);
            ::DestroyIcon(icon);
        }
        m_list.SetImageList(m_images.GetSafeHandle(), LVSIL_SMALL);
    }
    m_list.SetExtendedStyle(LVS_EX_FULLROWSELECT);
    FillList();
    LayOut();
    // The list has the focus, so the keyboard can pick a volume at once.
    m_list.SetFocus();
    return FALSE;
}

void CDLGDriverDataRecovery::FillList() {
    for (int i = 0; i < 4; ++i) m_list.InsertColumn(i, kHeadings[i], LVCFMT_LEFT);
    CRect client;
    m_list.GetClientRect(&client);
    const auto widths = VolumeColumnWidths(client.Width());
    for (int i = 0; i < 4; ++i) m_list.SetColumnWidth(i, widths[static_cast<std::size_t>(i)]);

    const std::vector<VolumeRow> rows = ReadVolumeRows(g_FileRecovery);
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const VolumeRow& row = rows[static_cast<std::size_t>(i)];
        m_list.InsertItem(i, row.volume.c_str(), 0);
        m_list.SetItemText(i, 1, row.name.c_str());
        m_list.SetItemText(i, 2, row.fileSystem.c_str());
        m_list.SetItemText(i, 3, row.capacity.c_str());
    }
}

void CDLGDriverDataRecovery::LayOut() {
    CRect c;
    GetClientRect(&c);
    const CRect list(c.left, c.top + 50, c.right, c.bottom - 50);
    m_list.MoveWindow(&list);
    const CRect cancel(c.right - 70, list.bottom + 10, c.right - 10, list.bottom + 35);
    m_btnCancel.MoveWindow(&cancel);
    const CRect ok(c.right - 140, list.bottom + 10, c.right - 80, list.bottom + 35);
    m_btnOk.MoveWindow(&ok);
}

void CDLGDriverDataRecovery::OnOK() {
    const int row = m_list.GetSelectionMark();
    if (row < 0 || row >= m_list.GetItemCount() || m_list.GetNextItem(-1, LVNI_SELECTED) < 0) {
        platform::MessageBoxA(m_hWnd, kSelectPartition, "", platform::kMbOk);
        return;
    }
    const CString volume = m_list.GetItemText(row, 0);
    m_szVolume[0] = volume.GetLength() > 0 ? volume[0] : 0;
    m_szVolume[1] = volume.GetLength() > 1 ? volume[1] : 0;
    m_szVolume[2] = 0;
    // The scan starts as the box goes: the wait cursor says so from this moment.
    AfxShowWaitCursor();
    CDialog::OnOK();
}

void CDLGDriverDataRecovery::OnCancel() {
    m_szVolume[0] = m_szVolume[1] = m_szVolume[2] = 0;
    CDialog::OnCancel();
}

int CDLGDriverDataRecovery::GetSelectedVolume(char* out) const {
    out[0] = m_szVolume[0];
    out[1] = m_szVolume[1];
    out[2] = 0;
    return 2;
}

void CDLGDriverDataRecovery::OnPaint() {
    CPaintDC dc(this);
    CRect c;
    GetClientRect(&c);

    FrameChildControl(dc, *this, m_list, RGB(170, 170, 170));

    PaintDialogBanner(dc, c, "Please select a volume.", RGB(102, 153, 204), RGB(51, 153, 204), IDI_DEVICES_BANNER);
}

BOOL CDLGDriverDataRecovery::OnEraseBkgnd(CDC* dc) {
    CRect client;
    GetClientRect(&client);
    PaintDialogBands(dc, client, kVolumeBandLine);
    return TRUE;
}

BOOL CDLGDriverDataRecovery::PreTranslateMessage(MSG* msg) {
    // The arrows and page keys move the list's selection and do nothing
    // elsewhere; Enter presses OK and Esc cancels.
    if (msg->hwnd != m_list.GetSafeHwnd() && IsDroppedMoveKey(msg)) return TRUE;
    return CDialog::PreTranslateMessage(msg);
}
