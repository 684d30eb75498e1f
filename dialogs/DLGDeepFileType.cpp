#include "dialogs/DLGDeepFileType.h"

#include "afx/AfxShowNow.h"
#include "dialogs/DeepFileTypeTable.h"
#include "dialogs/DialogLook.h"
#include "engine/recovery/FileRecovery.h"
#include "platform/System.h"
#include "res/Resource.h"

#include <string>
#include <vector>

namespace {

constexpr int kStateImageSide = 13;
constexpr int kFileTypeBandLine = 50;
constexpr char kExplanation[] =
    "Deep Scan use file internal format to search your data.It offers more powerful "
    "data recovery ability   ( 41 file types supported ).";
constexpr char kLinkText[] = "How to look for another file type?";
constexpr char kSupportMail[] = "mailto:support@velmaris-recovery.example";

}  // namespace

BEGIN_MESSAGE_MAP(CDLGDeepFileType, CDialog)
    ON_WM_ERASEBKGND()
    ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CDLGDeepFileType::CDLGDeepFileType(CWnd* parent) : CDialog(IDD_DEEP_FILE_TYPE, parent) {}

void CDLGDeepFileType::DoDataExchange(CDataExchange* dx) {
    DDX_Control(dx, IDC_DEEP_TYPE_TREE, m_tree);
    DDX_Control(dx, IDC_DEEP_TYPE_LINK, m_link);
    DDX_Control(dx, IDOK, m_btnOk);
    DDX_Control(dx, IDCANCEL, m_btnCancel);
}

BOOL CDLGDeepFileType::OnInitDialog() {
    CDialog::OnInitDialog();
    m_brushFace.CreateSolidBrush(kDialogFace);
    CreateDialogFont(m_font);

    CRect client;
    GetClientRect(&client);
    const CRect textRect(client.left + 2, client.top + 2, client.right - 2, client.top + 52);
    m_explanation.Create(kExplanation, WS_VISIBLE | SS_NOTIFY, textRect, this, IDC_DEEP_TYPE_TEXT);
    for (CWnd* w :
         {static_cast<CWnd*>(&m_explanation), static_cast<CWnd*>(&m_btnOk), static_cast<CWnd*>(&m_btnCancel)}) {
        w->SetFont(m_font);
    }

    CBitmap strip;
    if (m_stateImages.Create(kStateImageSide, kStateImageSide, ILC_COLOR24 | ILC_MASK, 4, 1) &&
        strip.LoadBitmap(IDB_CHECK_STATES)) {
        m_stateImages.Add(strip, RGB(255, 255, 255));
        m_tree.SetImageList(m_stateImages.GetSafeHandle(), TVSIL_STATE);
    }
    FillFileTypeTree();
    return TRUE;
}

void CDLGDeepFileType::FillFileTypeTree() {
    CRect client;
    GetClientRect(&client);
    const CRect treeRect(client.left, client.top + 60, client.right, client.bottom - 90);
    m_tree.MoveWindow(&treeRect);

    m_link.SetURL(kSupportMail);
    m_link.SetUnderline(1);
    m_link.SetWindowText(kLinkText);
    m_link.ShowWindow(SW_SHOW);
    const CRect linkRect(client.left + 30, treeRect.bottom + 5, client.left + 270, treeRect.bottom + 25);
    m_link.MoveWindow(&linkRect);

    const HTREEITEM root = m_tree.InsertItem(std::string(kDeepFileTypeRootText).c_str());
    for (const DeepFileTypeGroup& group : DeepFileTypeGroups()) {
        const HTREEITEM g = m_tree.InsertItem(std::string(group.text).c_str(), root);
        for (const DeepFileTypeEntry& type : group.types) m_tree.InsertItem(std::string(type.text).c_str(), g);
        m_tree.Expand(g, TVE_EXPAND);
    }
    m_tree.Expand(root, TVE_EXPAND);
}

BYTE CDLGDeepFileType::CollectSelectedFileTypes() {
    std::vector<CString> ticked;
    BYTE any = 0;
    const HTREEITEM root = m_tree.GetRootItem();
    for (HTREEITEM g = root ? m_tree.GetChildItem(root) : nullptr; g; g = m_tree.GetNextSiblingItem(g)) {
        for (HTREEITEM t = m_tree.GetChildItem(g); t; t = m_tree.GetNextSiblingItem(t)) {
            if (m_tree.GetStateIndex(t) == kStateUnchecked) continue;
            any = 1;
            ticked.push_back(m_tree.GetItemText(t));
        }
    }
    std::vector<std::string_view> texts;
    for (const CString& text : ticked) texts.push_back(text.str());
    const DeepScanTypeSelection selection = SelectDeepScanTypes(texts);
    int types[kDeepScanTypeSlots] = {};
    std::copy(selection.begin(), selection.end(), types);
    g_FileRecovery.SetDeepScanTypes(types);
    return any;
}

void CDLGDeepFileType::OnOK() {
    if (CollectSelectedFileTypes() == 1) {
        // The scan starts as the box goes: the wait cursor says so from this moment.
        AfxShowWaitCursor();
        CDialog::OnOK();
        return;
    }
    platform::MessageBoxA(m_hWnd, "Please select one file type at least you want to recover.", "Error",
                          platform::kMbOk | platform::kMbIconAsterisk);
}

BOOL CDLGDeepFileType::OnEraseBkgnd(CDC* dc) {
    CRect client;
    GetClientRect(&client);
    PaintDialogBands(dc, client, kFileTypeBandLine);
    return TRUE;
}

HBRUSH CDLGDeepFileType::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlType) {
    if (wnd && wnd->GetDlgCtrlID() == IDC_DEEP_TYPE_TEXT) {
        dc->SetBkMode(TRANSPARENT);
        return m_brushFace;
    }
    return CDialog::OnCtlColor(dc, wnd, ctlType);
}

BOOL CDLGDeepFileType::PreTranslateMessage(MSG* msg) {
    if (IsDroppedMoveKey(msg)) return TRUE;
    return CDialog::PreTranslateMessage(msg);
}
