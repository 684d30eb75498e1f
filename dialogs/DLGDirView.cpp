#include "dialogs/DLGDirView.h"

#include <algorithm>
#include <initializer_list>

#include "controls/TitleBanner.h"
#include "dialogs/DialogKeys.h"
#include "dialogs/DialogLook.h"
#include "dialogs/DirViewControls.h"
#include "dialogs/SmallIconList.h"
#include "engine/common/ErrorBox.h"
#include "engine/recovery/FileRecovery.h"
#include "res/DirViewResource.h"
#include "res/Resource.h"

namespace {

constexpr int kDirViewBannerHeight = 49;
constexpr COLORREF kDirViewFrame = 0xAAAAAA;

}  // namespace

CDLGDirView::CDLGDirView(CWnd* parent) : CDialog(IDD_DIR_VIEW, parent) {}

// The folder data was freed when the window closed.
CDLGDirView::~CDLGDirView() = default;

BEGIN_MESSAGE_MAP(CDLGDirView, CDialog)
    ON_NOTIFY(TVN_SELCHANGED, IDC_DV_TREE, OnSelchangedDirTree)
    ON_NOTIFY(TVN_ITEMEXPANDED, IDC_DV_TREE, OnItemexpandedDirTree)
    ON_BN_CLICKED(IDC_DV_CLOSE, OnButtonClose)
    ON_WM_PAINT()
    ON_NOTIFY(NM_CLICK, IDC_DV_TREE, OnClickDirTree)
    ON_WM_CLOSE()
    ON_NOTIFY(NM_DBLCLK, IDC_DV_TREE, OnDblclkDirTree)
    ON_NOTIFY(NM_DBLCLK, IDC_DV_FILE_LIST, OnDblclkFileList)
END_MESSAGE_MAP()

// The label is kept whole, however long: it only names the root item.
void CDLGDirView::SetPartition(int disk, std::uint64_t offset, CString fileSystem, CString label) {
    m_nDisk = disk;
    m_nOffset = offset;
    m_strFileSystem = fileSystem;
    m_strLabel = static_cast<const char*>(label);
}

namespace {

// Room a list cell and the skinned header (whose font is a pixel taller than
// the list's) keep around a text.
constexpr int kColumnTextRoom = 20;

// The width that shows the widest of `texts` in the list's font whole;
// never below `least`.
int ColumnWidthFor(CWnd& list, int least, std::initializer_list<const char*> texts) {
    CClientDC dc(&list);
    const HGDIOBJ old = dc.SelectObject(list.GetFont());
    int widest = 0;
    for (const char* text : texts) widest = std::max(widest, static_cast<int>(dc.GetTextExtent(text).cx));
    dc.SelectObject(old);
    return std::max(least, widest + kColumnTextRoom);
}

}  // namespace

void CDLGDirView::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_DV_CLOSE, m_btnClose);
    DDX_Control(dx, IDC_DV_FILE_LIST, m_listFiles);
    DDX_Control(dx, IDC_DV_TREE, m_treeFolders);
}

BOOL CDLGDirView::OnInitDialog() {
    CDialog::OnInitDialog();
    CRect client;
    GetClientRect(&client);
    m_font.CreateFont(14, 0, 0, 0, 300, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_CHARACTER_PRECIS, CLIP_DEFAULT_PRECIS,
                      DEFAULT_QUALITY, DEFAULT_PITCH, "Arial");
    m_treeFolders.SetFont(static_cast<HFONT>(m_font.GetSafeHandle()));
    m_listFiles.SetFont(static_cast<HFONT>(m_font.GetSafeHandle()));
    SetUpFileList(client.Width());
    SetUpTree();
    m_splitter.BindToControl(this, IDC_DV_SPLITTER);
    m_splitter.SetMinWidths(10, 50);
    m_splitter.AddLeftPane(IDC_DV_TREE);
    m_splitter.AddRightPane(IDC_DV_FILE_LIST);
    m_splitter.ShowWindow(SW_SHOW);
    m_splitter.RelayoutPanes();
    m_treeFolders.ModifyStyle(0, TVS_TRACKSELECT | TVS_HASLINES | TVS_HASBUTTONS);
    PlaceControls(client);
    ReadRootFolder();
    m_treeFolders.ShowWindow(SW_SHOW);
    return TRUE;
}

void CDLGDirView::SetUpFileList(int clientWidth) {
    MakeSmallIconList(m_imagesList, {IDI_FILE});
    m_listFiles.SetImageList(m_imagesList.GetSafeHandle(), LVSIL_SMALL);
    m_listFiles.SetExtendedStyle(LVS_EX_FULLROWSELECT);
    m_listFiles.SetBkColor(0xFFFFFF);
    m_listFiles.SetTextColor(0x000000);
    int column = 0;
    for (const char* heading : {"File Name", "Size", "Type", "LBA\\MFT NO", "Created Date", "Modified Date"})
        m_listFiles.InsertColumn(column++, heading, LVCFMT_LEFT);
    // Each column at least as wide as its heading and the longest text it
    // shows (a size of 1023.99 KB, a sector number of ten digits, a date and
    // time), so that none is cut.
    const int widths[] = {240,
                          ColumnWidthFor(m_listFiles, 50, {"Size", "1023.99 KB"}),
                          ColumnWidthFor(m_listFiles, 50, {"Type", ".docx"}),
                          ColumnWidthFor(m_listFiles, 50, {"LBA\\MFT NO", "4294967295"}),
                          ColumnWidthFor(m_listFiles, clientWidth / 6, {"Created Date", "2000-12-31 23:59:59"}),
                          ColumnWidthFor(m_listFiles, clientWidth / 6, {"Modified Date", "2000-12-31 23:59:59"})};
    column = 0;
    for (int width : widths) m_listFiles.SetColumnWidth(column++, width);
}

// Image order: drive, folder, deleted folder, unknown folder, open folder,
// open deleted folder, deleted file; the readers choose by index.
void CDLGDirView::SetUpTree() {
    MakeSmallIconList(m_imagesTree, {IDI_TREE_DRIVE, IDI_TREE_FOLDER, IDI_TREE_FOLDER_DELETED, IDI_TREE_FOLDER_UNKNOWN,
                                     IDI_TREE_FOLDER_OPEN, IDI_TREE_FOLDER_OPEN_DELETED, IDI_FILE_DELETED});
    m_treeFolders.SetImageList(m_imagesTree.GetSafeHandle(), TVSIL_NORMAL);
    m_treeFolders.ModifyStyle(0, TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT);
}

void CDLGDirView::PlaceControls(const CRect& c) {
    m_treeFolders.MoveWindow(CRect(c.left + 3, c.top + 55, c.left + 183, c.bottom - 40));
    m_splitter.MoveWindow(CRect(c.left + 185, c.top + 56, c.left + 190, c.bottom - 40));
    m_listFiles.MoveWindow(CRect(c.left + 192, c.top + 55, c.right - 3, c.bottom - 40));
    m_btnClose.MoveWindow(CRect(c.right - 83, c.bottom - 30, c.right - 3, c.bottom - 10));
}

CDLGDirView::Reader CDLGDirView::ReaderOfFileSystem() const {
    const std::string name = static_cast<const char*>(m_strFileSystem);
    if (name == "FAT32") return Reader::Fat32;
    if (name == "FAT16" || name == "FAT") return Reader::Fat16;
    if (name == "NTFS") return Reader::Ntfs;
    return Reader::None;
}

// The root folder and the first level below it. The explorer's models are
// its own: the main window's scan results stay as they are.
void CDLGDirView::ReadRootFolder() {
    CTreeCtrlFolderView tree(m_treeFolders);
    switch (ReaderOfFileSystem()) {
        case Reader::Fat32:
            g_FileRecovery.ReadExplorerFat32Root(m_nDisk, m_nOffset, m_strLabel);
            g_FileRecovery.FillExplorerTree(tree);
            break;
        case Reader::Fat16:
            g_FileRecovery.ReadExplorerFat16Root(m_nDisk, m_nOffset, m_strLabel);
            g_FileRecovery.FillExplorerTree(tree);
            break;
        case Reader::Ntfs:
            // A volume that does not mount says why rather than show an empty tree.
            if (m_ntfsExplorer.OpenRootFolder(m_nDisk, m_nOffset, m_strLabel) == 0)
                ShowErrorBox(m_ntfsExplorer.ExplorerMountFailure(), platform::kMbIconExclamation);
            m_ntfsExplorer.FillFolderTree(tree);
            break;
        case Reader::None: break;
    }
}

BOOL CDLGDirView::PreTranslateMessage(MSG* msg) {
    // Esc closes the window as "Close" does; Enter has nothing to press.
    if (TakeEnterOrEsc(m_hWnd, msg, {0, IDC_DV_CLOSE}) || IsDroppedMoveKey(msg)) return TRUE;
    return CDialog::PreTranslateMessage(msg);
}

void CDLGDirView::OnPaint() {
    CPaintDC dc(this);
    CRect c;
    GetClientRect(&c);
    CBitmap picture;
    picture.LoadBitmap(IDB_DV_PICTURE);
    CDC memDc;
    TitleBannerParams banner;
    banner.pDC = &dc;
    banner.pMemDC = &memDc;
    banner.rcBanner = CRect(c.left, c.top, c.right, c.top + kDirViewBannerHeight);
    banner.rcPicture = CRect(c.left + 8, c.top + 6, c.left + 40, c.top + 38);
    banner.pPicture = &picture;
    banner.strTitle = "Partition Explorer";
    banner.nTextLeft = c.left + 46;
    banner.crFrom = 0xCC9966;
    banner.crTo = 0xCC6633;
    banner.nDirection = 3;
    banner.bBold = 1;
    banner.bPicture = 1;
    g_TitleBanner.SetLightText(0);
    g_TitleBanner.Draw(banner);
    if (const HICON icon = ::LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCEA(IDI_TREE_FOLDER))) {
        dc.DrawIcon(c.left + 8, c.top + 6, icon);
    }
    FrameChildControl(dc, *this, m_listFiles, kDirViewFrame);
    FrameChildControl(dc, *this, m_treeFolders, kDirViewFrame);
}

// Frees the explorer's two models, once, however the window is closed. The
// scans' results are not the explorer's: they are neither reset nor
// released here, so no release worker runs and nothing needs to be awaited.
void CDLGDirView::RunClosingSequence() {
    if (m_bClosed) return;
    m_bClosed = true;
    g_FileRecovery.FreeExplorerFatTree();
    m_ntfsExplorer.FreeFolderTree();
    ::SetCursor(::LoadCursorA(nullptr, IDC_WAIT));
}

void CDLGDirView::OnButtonClose() {
    RunClosingSequence();
    OnCancel();
}

void CDLGDirView::OnClose() {
    RunClosingSequence();
    Default();
}

// Any other way to Cancel (a system command, say) frees the models too.
void CDLGDirView::OnCancel() {
    RunClosingSequence();
    CDialog::OnCancel();
}
