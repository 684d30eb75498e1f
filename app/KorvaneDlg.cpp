/*
 * Builds the main window and brings it to its first usable state. OnInitDialog drives the work in
 * a fixed order: controls are bound, installed files checked, the side panel and I/O buffer
 * created, then lists, placement, fonts and buttons set up, and the timer started last. Fonts are
 * members because the controls use them without owning them, and column and caption sizes are
 * measured with those same fonts. The side panel is switched off around message boxes. Menu
 * images, image lists and the wait box are left to SetUpBehindTheWindow, which OnInitDialog does
 * not call.
 */
#include "app/KorvaneDlg.h"

#include <algorithm>

#include "app/AppGlobals.h"
#include "app/FileListRows.h"
#include "app/SelectedSize.h"
#include "controls/ListCellLayout.h"
#include "controls/MenuXP.h"
#include "dialogs/ModelessCreate.h"
#include "engine/common/ProgressState.h"
#include "engine/recovery/FileRecovery.h"
#include "engine/recovery/NtfsScanTypes.h"
#include "platform/System.h"
#include "res/Resource.h"

namespace {

constexpr UINT_PTR kMainTimer = 1;
// Ten milliseconds is the shortest period SetTimer accepts. WM_TIMER has low priority and missed
// ticks merge, so ticks must not be counted as time.
constexpr UINT kMainTimerMs = 10;

// Holds a pointer to member instead of an address, so one static table serves whichever dialog
// object is being set up.
struct ModeButton {
    CBtnSTtab CKorvaneDlg::*button;
    const char* tooltip;
};

// A positive height asks for the character cell, so the letters themselves come out somewhat
// smaller than the number.
void MakeFont(CFont& font, int height, int weight) {
    font.CreateFont(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_CHARACTER_PRECIS,
                    CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, "Arial");
}

}  // namespace

CKorvaneDlg::CKorvaneDlg(CWnd* parent) : CDialog(IDD_KORVANE_DIALOG, parent) {
    m_strCaption = kMainCaption;
    m_strTitle = "Velmaris Data Recovery";
    // Icons from LoadIcon are shared by the system and must not be destroyed.
    m_hIcon = ::LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCEA(IDI_APP));
}

// IDOK belongs to the Save Files button, so the dialog's standard OK command saves and does not
// close the window. The expanding notification is mapped in its ANSI and Unicode forms, because
// the tree sends one or the other depending on how it is set up.
BEGIN_MESSAGE_MAP(CKorvaneDlg, CDialog)
    ON_MESSAGE(WM_SYSCOMMAND, OnSysCommandMessage)
    ON_MESSAGE(DM_GETDEFID, OnGetDefId)
    ON_COMMAND(ID_MENU_HELP, OnMenuHelp)
    ON_COMMAND(ID_MENU_EXIT, OnMenuExit)
    ON_WM_PAINT()
    ON_MESSAGE(WM_PRINTCLIENT, OnPrintClientMessage)
    ON_MESSAGE(WM_QUERYDRAGICON, OnQueryDragIconMessage)
    ON_WM_DESTROY()
    ON_WM_CLOSE()
    ON_WM_SIZE()
    ON_MESSAGE(WM_NCHITTEST, OnNcHitTestMessage)
    ON_BN_CLICKED(IDC_BTN_CLOSE, OnButtonClose)
    ON_BN_CLICKED(IDC_BTN_MENU, OnButtonMenu)
    ON_BN_CLICKED(IDC_BTN_MAXIMIZE, OnButtonMaximize)
    ON_BN_CLICKED(IDC_BTN_MINIMIZE, OnButtonMinimize)
    ON_MESSAGE(WM_GETMINMAXINFO, OnGetMinMaxInfoMessage)
    ON_COMMAND(ID_MENU_ABOUT, OnMenuAbout)
    ON_MESSAGE(WM_ACTIVATE, OnRepaintMessage)
    ON_MESSAGE(WM_ACTIVATEAPP, OnRepaintMessage)
    ON_MESSAGE(WM_SHOWWINDOW, OnRepaintMessage)
    ON_MESSAGE(WM_MOVE, OnMoveMessage)
    ON_WM_ERASEBKGND()
    ON_COMMAND(ID_MENU_DOWNLOAD, OnMenuDownloadLatestVersion)
    ON_COMMAND(ID_MENU_PRODUCT_PAGE, OnMenuProductPage)
    ON_COMMAND(ID_MENU_VIEW_EULA, OnMenuViewEula)
    ON_WM_INITMENUPOPUP()
    ON_WM_MEASUREITEM()
    ON_WM_DRAWITEM()
    ON_WM_MENUCHAR()
    // Timer and the tree and list notifications.
    ON_WM_TIMER()
    ON_NOTIFY(NM_CLICK, IDC_LIST_FILES, OnClickFileList)
    ON_MESSAGE(WM_LISTEX_CHECKCLICK, OnFileListBoxPressed)
    ON_NOTIFY(NM_RCLICK, IDC_LIST_FILES, OnRclickFileList)
    ON_NOTIFY(LVN_KEYDOWN, IDC_LIST_FILES, OnKeydownFileList)
    ON_NOTIFY(TVN_ITEMEXPANDINGA, IDC_TREE_FOLDERS, OnItemexpandingFolderTree)
    ON_NOTIFY(TVN_ITEMEXPANDINGW, IDC_TREE_FOLDERS, OnItemexpandingFolderTree)
    ON_NOTIFY(NM_CLICK, IDC_TREE_FOLDERS, OnClickFolderTree)
    ON_NOTIFY(TVN_KEYDOWN, IDC_TREE_FOLDERS, OnKeydownFolderTree)
    ON_WM_CTLCOLOR()
    ON_WM_CREATE()
    // Focus marks.
    ON_NOTIFY(NM_SETFOCUS, IDC_TREE_FOLDERS, OnViewFocusChanged)
    ON_NOTIFY(NM_KILLFOCUS, IDC_TREE_FOLDERS, OnViewFocusChanged)
    ON_NOTIFY(NM_SETFOCUS, IDC_LIST_FILES, OnViewFocusChanged)
    ON_NOTIFY(NM_KILLFOCUS, IDC_LIST_FILES, OnViewFocusChanged)
    ON_CONTROL(EN_SETFOCUS, IDC_EDIT_SEARCH, OnSearchFocusChanged)
    ON_CONTROL(EN_KILLFOCUS, IDC_EDIT_SEARCH, OnSearchFocusChanged)
    ON_MESSAGE(WM_UPDATEUISTATE, OnUpdateUiState)

    ON_BN_CLICKED(IDC_BTN_FAST_SCAN, OnButtonFastScan)
    ON_BN_CLICKED(IDC_BTN_VOLUME_DEEP_SCAN, OnButtonVolumeDeepScan)
    ON_BN_CLICKED(IDC_BTN_FULL_SCAN, OnButtonFullScan)
    ON_BN_CLICKED(IDC_BTN_DISK_DEEP_SCAN, OnButtonDiskDeepScan)
    ON_BN_CLICKED(IDC_BTN_PARTITION_RECOVERY, OnButtonPartitionRecovery)
    ON_BN_CLICKED(IDC_BTN_DISK_COPY, OnButtonDiskCopy)
    ON_BN_CLICKED(IDOK, OnButtonSaveFiles)
    ON_BN_CLICKED(IDC_BTN_SEARCH, OnButtonSearch)
    ON_BN_CLICKED(IDC_BTN_FILTER, OnButtonFilter)
    ON_BN_CLICKED(IDC_BTN_VIEW, OnButtonView)
END_MESSAGE_MAP()

void CKorvaneDlg::DoDataExchange(CDataExchange* dx) {
    // Ties each member to its control's window. Until this has run, a call on one of these members
    // reaches no control.
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDOK, m_btnSaveFiles);
    DDX_Control(dx, IDC_BTN_FAST_SCAN, m_btnFastScan);
    DDX_Control(dx, IDC_BTN_VOLUME_DEEP_SCAN, m_btnVolumeDeepScan);
    DDX_Control(dx, IDC_BTN_DISK_DEEP_SCAN, m_btnDiskDeepScan);
    DDX_Control(dx, IDC_TREE_FOLDERS, m_treeFolders);
    DDX_Control(dx, IDC_LIST_FILES, m_listFiles);
    DDX_Control(dx, IDC_EDIT_SEARCH, m_editSearch);
    DDX_Control(dx, IDC_BTN_SEARCH, m_btnSearch);
    DDX_Control(dx, IDC_RICH_PREVIEW, m_richPreview);
    DDX_Control(dx, IDC_PIC_PREVIEW, m_picPreview);
    DDX_Control(dx, IDC_STATIC_TOTAL_SIZE, m_staticTotalSize);
    DDX_Control(dx, IDC_BTN_MAXIMIZE, m_btnMaximize);
    DDX_Control(dx, IDC_BTN_MINIMIZE, m_btnMinimize);
    DDX_Control(dx, IDC_BTN_CLOSE, m_btnClose);
    DDX_Control(dx, IDC_BTN_MENU, m_btnMenu);
    DDX_Control(dx, IDC_BTN_FULL_SCAN, m_btnFullScan);
    DDX_Control(dx, IDC_BTN_PARTITION_RECOVERY, m_btnPartitionRecovery);
    DDX_Control(dx, IDC_BTN_FILTER, m_btnFilter);
    DDX_Control(dx, IDC_BTN_DISK_COPY, m_btnDiskCopy);
    DDX_Control(dx, IDC_PROGRESS_RELEASE, m_progressRelease);
    DDX_Control(dx, IDC_BTN_VIEW, m_btnView);
}

BOOL CKorvaneDlg::OnInitDialog() {
    // Must come first: it runs DoDataExchange, and everything below uses the bound controls.
    CDialog::OnInitDialog();
    CMenuXP::EnableXPLook(this, TRUE);
    CMenuXP::UpdateMenuBar(this);
    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));
    g_strPictureFile.clear();
    // Runs before the side panel is created, so its calls to switch the panel off and on find
    // none. A missing required file ends the process here.
    CheckInstallFiles();
    // The release and refresh state is reset well before SetTimer, so no tick can see old values.
    g_bReleasing = false;
    g_nReleaseProgress = 0;
    g_hTreeHitItem = nullptr;
    g_bFileListRefresh = 0;
    g_nFileListRefreshKind = 0;
    m_bFileListKeyDown = 0;
    m_bFileListClicked = 0;
    m_progressRelease.SendMessage(PBM_SETRANGE32, 0, 100);
    // Created ahead of the buffer, whose failure path switches the panel off around its message.
    CreateSidePanel();

    // The nothrow form returns null on failure, which the check below relies on; a plain new would
    // throw past it. The empty parentheses fill the block with zeros.
    m_pIoBuffer.reset(new (std::nothrow) BYTE[kIoBlockBytes]());
    if (!m_pIoBuffer) {
        DisableSidePanel();
        platform::MessageBoxA(m_hWnd, "Can not get memory.", "Error", MB_OK | MB_ICONWARNING);
        EnableSidePanel();
        platform::ExitProcess(101);
    }
    // View and Save Files both start disabled.
    m_btnView.EnableWindow(FALSE);
    g_strRecoveryMode = "korvane";

    SetWindowText(m_strCaption);
    m_btnSaveFiles.EnableWindow(FALSE);

    m_splitter.BindToControl(this, IDC_SPLITTER);
    // Both limits go in before the panes are added and laid out.
    m_splitter.SetMinWidths(10, 50);
    m_splitter.AddLeftPane(IDC_TREE_FOLDERS);
    // These four controls share the right side, so the splitter moves them together while the tree
    // takes the left.
    for (UINT id : {IDC_LIST_FILES, IDC_EDIT_SEARCH, IDC_RICH_PREVIEW, IDC_PIC_PREVIEW}) m_splitter.AddRightPane(id);
    m_splitter.ShowWindow(SW_SHOW);
    m_splitter.RelayoutPanes();

    m_strTotalSizeInitial = selsize::kInitialSizeText;
    m_staticTotalSize.SetWindowText(m_strTotalSizeInitial);
    MakeFont(m_fontSizeText, 15, 300);
    m_staticTotalSize.SetFont(static_cast<HFONT>(m_fontSizeText.GetSafeHandle()));
    g_FileRecovery.InitSession();
    // A wParam of 0 tells the rich edit to take the colour given; any other value would select the
    // system window colour.
    m_richPreview.SendMessage(EM_SETBKGNDCOLOR, 0, 0xE6E6E6);
    // Comes before PlaceWindow, so the column widths are taken from the client area as it is at
    // this point.
    SetUpLists();
    PlaceWindow();
    m_strLayoutMode = "korvane";
    LayoutControls("korvane");
    if (m_pSidePanel) m_pSidePanel->ShowPanelControl(IDC_AST_VOLUME_DEEP_SCAN, SW_SHOW);
    MakeFont(m_fontSearch, 15, 300);
    MakeFont(m_fontTitle, 19, 700);
    MakeFont(m_fontSlogan, 15, 300);
    m_editSearch.SetFont(static_cast<HFONT>(m_fontSearch.GetSafeHandle()));
    SetUpButtons();
    ShowComplete();
    // Both flags are raised only when controls, fonts and layout are done, and before the timer
    // can tick.
    m_bLayoutReady = 1;
    m_bInitialized = 1;
    SetTimer(kMainTimer, kMainTimerMs, nullptr);
    WatchVolumeArrivals();
    return TRUE;
}

// In the style call the first value is a mask and the second the new state. The check box bit is
// in the mask but not in the state, so it is switched off, while extended styles outside the mask
// stay as they are.
void CKorvaneDlg::SetUpLists() {
    m_listFiles.SendMessage(LVM_SETBKCOLOR, 0, 0xFFFFFF);
    m_listFiles.SendMessage(LVM_SETTEXTBKCOLOR, 0, 0xFFFFFF);
    m_listFiles.SendMessage(LVM_SETTEXTCOLOR, 0, 0);
    // The list draws its own boxes: the list view's own check boxes would sit
    // unseen under them, take their clicks and toggle on Space.
    m_listFiles.SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT | LVS_EX_CHECKBOXES,
                            LVS_EX_FULLROWSELECT);
    // Must exist before the column table below, because NameColumnWidth measures its texts with
    // this font.
    MakeFont(m_fontTree, 15, 300);
    m_treeFolders.SetFont(static_cast<HFONT>(m_fontTree.GetSafeHandle()));
    m_listFiles.SetFont(static_cast<HFONT>(m_fontTree.GetSafeHandle()));
    CRect client;
    GetClientRect(&client);
    // Taken from the dialog's client width, not the list's: 1200 pixels give columns of 200.
    const int sixth = client.Width() / 6;
    // The order must match the texts of FileListRow, whose seven cells are filled by position. The
    // last column shows the row's marker.
    const struct {
        const char* heading;
        int width;
    } columns[] = {{"File Name", NameColumnWidth()},
                   {"Size", sixth},
                   {"Type", sixth},
                   {"LBA\\MFT NO", sixth},
                   {"Created Date", sixth}, {"Modified Date", sixth}, {"State", 50}};
    int index = 0;
    for (const auto& column : columns) {
        CListCtrlExColumn c;
        c.nColumn = index;
        c.strHeading = column.heading;
        c.nWidth = column.width;
        // The file's box sits in its name cell.
        c.nKind = index == 0 ? kColumnKindCheckBox : kColumnKindText;
        m_listFiles.InsertColumn(c);
        ++index;
    }
}

// The largest height up to 15 pixels at which every mode button's caption
// fits on one line, with room at both ends, in the narrowest width the button
// has in any mode: the six captions share one size and none touches an edge.
int CKorvaneDlg::TabCaptionHeight() {
    constexpr int kLargest = 15, kSmallest = 10, kRoomEachSide = 5;
    // The position in this array is the number given to NarrowestTabWidth, so a reordering here
    // would test captions against the widths of other buttons.
    const CBtnSTtab* tabs[] = {&m_btnFastScan,     &m_btnFullScan,          &m_btnVolumeDeepScan,
                               &m_btnDiskDeepScan, &m_btnPartitionRecovery, &m_btnDiskCopy};
    CClientDC dc(this);
    // Heights 15 down to 11 are measured. 10 is the floor and is returned without a test, so at
    // that size a caption may still be too wide.
    for (int height = kLargest; height > kSmallest; --height) {
        CFont font;
        MakeFont(font, height, 700);
        const HGDIOBJ old = dc.SelectObject(&font);
        bool fits = true;
        // Stops at the first caption that does not fit, since one is enough to reject the height.
        for (int i = 0; i < 6 && fits; ++i) {
            CString caption;
            tabs[i]->GetWindowText(caption);
            // A caption 80 pixels wide needs a button of at least 90.
            fits = dc.GetTextExtent(caption).cx + 2 * kRoomEachSide <= NarrowestTabWidth(i);
        }
        // The font is destroyed at the end of each pass, and GDI cannot delete a font that is
        // still selected.
        dc.SelectObject(old);
        if (fits) return height;
    }
    return kSmallest;
}

// The name column: 240 pixels, or wider when a grey row (an empty listing,
// files the search filter hides) would not show whole after the box and the
// image.
int CKorvaneDlg::NameColumnWidth() {
    constexpr int kLeast = 240, kRoomAtEnd = 6;
    CClientDC dc(&m_listFiles);
    // A fresh device context holds the system font, not the control's, so measuring without this
    // would give wrong widths.
    const HGDIOBJ old = dc.SelectObject(&m_fontTree);
    CSize text = dc.GetTextExtent(filelist::kEmptyFolderText);
    const CSize hidden = dc.GetTextExtent(filelist::kWidestHiddenFilesText);
    if (hidden.cx > text.cx) text = hidden;
    dc.SelectObject(old);
    // Only a trial row: the cell layout is asked where the text would begin after box and image,
    // for a row 4 pixels taller than the text.
    const BoxRect row{0, 0, kLeast, static_cast<int>(text.cy) + 4};
    // If the text began at 40, a width of 250 would give 296, while a width of 150 would give 196
    // and so leave the column at 240.
    return std::max(kLeast, LayOutCheckBoxCell(row).text.left + static_cast<int>(text.cx) + kRoomAtEnd);
}

void CKorvaneDlg::SetUpButtons() {
    static const ModeButton modes[] = {
        {&CKorvaneDlg::m_btnFastScan, "Search deleted files only.\r\nFAT32 very fast,NTFS fast"},
        {&CKorvaneDlg::m_btnFullScan, "Search all files in lost\\deleted partitions."},
        {&CKorvaneDlg::m_btnVolumeDeepScan,
         "Search files with their internal code in partitions.Dynamic volume supported"},
        {&CKorvaneDlg::m_btnDiskDeepScan, "Search files with their internal code in the disk."},
        {&CKorvaneDlg::m_btnDiskCopy, "Back up your data before data recovery."},
        {&CKorvaneDlg::m_btnPartitionRecovery, "Get back your lost your lost\\deleted partitions."},
    };
    // The buttons get only the handle, so this member must be filled before the loop and live as
    // long as they do.
    MakeFont(m_fontTabs, TabCaptionHeight(), 700);
    for (const ModeButton& mode : modes) {
        CBtnSTtab& button = this->*mode.button;
        button.SetMarked(FALSE);
        button.SetFlat(TRUE);
        button.SetDrawBorder(FALSE);
        button.SetBtnCursor(IDC_HAND_POINTER);
        button.SetTooltipText(mode.tooltip);
        button.SetColor(1, 0x505050);
        button.SetColor(3, 0x3C3C3C);
        // Comparing member pointers picks out Fast Scan, the one mode button that starts selected.
        button.SetSelected(mode.button == &CKorvaneDlg::m_btnFastScan);
        button.SetFlatFocusRect(TRUE);
        button.SetFont(static_cast<HFONT>(m_fontTabs.GetSafeHandle()));
        button.Invalidate();
    }
    // The four caption buttons differ only in icon and in the red hover, which is set for Close
    // alone.
    const struct {
        CBtnSTsys CKorvaneDlg::*button;
        int icon;
        BYTE red;
    } captions[] = {{&CKorvaneDlg::m_btnClose, IDI_CAPTION_CLOSE, 1},
                    {&CKorvaneDlg::m_btnMaximize, IDI_CAPTION_MAXIMIZE, 0},
                    {&CKorvaneDlg::m_btnMinimize, IDI_CAPTION_MINIMIZE, 0},
                    {&CKorvaneDlg::m_btnMenu, IDI_CAPTION_MENU, 0}};
    for (const auto& caption : captions) {
        CBtnSTsys& button = this->*caption.button;
        button.SetFlat(TRUE);
        button.SetDrawBorder(FALSE);
        button.SetFlatFocusRect(TRUE);
        button.SetRedHover(caption.red);
        button.SetIcon(caption.icon);
    }
}

void CKorvaneDlg::CreateSidePanel() {
    // A panel or wait box that cannot be made, in memory or as a window, ends
    // the program the same way: neither is ever used half-made.
    // The panel and the window show once both are placed and laid out: shown
    // now, they would flash up half painted at the template's place.
    m_pSidePanel = CreateModelessOrExit<CDLGAssaistmain>(IDD_ASSAIST_MAIN, this);
}

// m_pWaitBox is created here and not in OnInitDialog, so code that uses it must run after this or
// test for null.
void CKorvaneDlg::SetUpBehindTheWindow() {
    SetUpMenuImages();
    SetUpImageLists();
    m_pWaitBox = CreateModelessOrExit<CDLGReading>(IDD_READING, this);
    // Keeps the wait box hidden until something shows it.
    m_pWaitBox->ShowWindow(SW_HIDE);
}

// Counterpart of DisableSidePanel. No nesting is counted here: after two disables a single call
// asks the panel to enable again. Without a panel it does nothing, which lets start-up checks call
// it early.
void CKorvaneDlg::EnableSidePanel() {
    if (m_pSidePanel) m_pSidePanel->EnablePanel(1);
}

// Called before a message box opens, so that the panel is told to stop taking input while the box
// waits; each such call needs EnableSidePanel afterwards unless the process ends.
void CKorvaneDlg::DisableSidePanel() {
    if (m_pSidePanel) m_pSidePanel->EnablePanel(0);
}
