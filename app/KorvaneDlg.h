// The main window: header, mode buttons, folder tree, file list, previews.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "afx/Afx.h"
#include "app/DLGAssaistmain.h"
#include "app/PreviewTempFile.h"
#include "controls/ButtonST/BtnSTsys.h"
#include "controls/ButtonST/BtnSTtab.h"
#include "controls/ListCtrlEx.h"
#include "controls/MutiTreeCtrl.h"
#include "controls/StaticEx_Pre_Pic.h"
#include "controls/XPButton.h"
#include "controls/xySplitterWnd.h"
#include "dialogs/DLGReading.h"
#include "dialogs/FilterSettings.h"
#include "engine/recovery/ResultNodes.h"

class CDLGDeepFileType;
class CDLGDriverDataRecovery;
class CFileRecovery;
enum class FastScanRoad;
namespace filelist {
enum class ListRoad;
}

class CKorvaneDlg : public CDialog {
public:
    explicit CKorvaneDlg(CWnd* parent = nullptr);

    void EnableSidePanel();
    void DisableSidePanel();
    // The wait box, centred on the client area; the side panel is disabled
    // while it shows.
    void ShowWaitBox();
    void HideWaitBox();
    void LayoutControls(std::string mode);
    void CheckInstallFiles();

    // File-list fillers: the rows of a click on the tree item whose node the
    // lookup has just left in the engine; `attribute` is 32 for a file item.
    int FillFileListQuickFat(CListCtrlEx& list, int attribute);
    int FillFileListQuickNtfs(CListCtrlEx& list, int attribute);
    int FillFileListLostFat(CListCtrlEx& list, int attribute);
    int FillFileListLostNtfs(CListCtrlEx& list, int attribute);
    // 0 when the engine has no current carved folder.
    int FillFileListCarved(CListCtrlEx& list);
    // One row of a node that passed the Filter command.
    int AddFilteredFatRows(const FatTreeNode& node);
    int AddFilteredNtfsRows(const NtfsTreeNode& node);
    // The grey rows that end the Filter command's listing: how many files
    // the filter kept out, and the one of a listing without files.
    void EndFilteredListing(std::uint64_t hidden);

    // ---- Timer, tree and list notifications, selected size ----
    BOOL PreTranslateMessage(MSG* msg) override;
    // A tick or untick of `row` carried into the engine's result tree and the
    // boxes of `folderItem` (the listed folder's item) and its ancestors; 2.
    int SyncFatTreeChecks(CListCtrlEx& list, int row, CMutiTreeCtrl& tree, HTREEITEM folderItem);
    int SyncNtfsTreeChecks(CListCtrlEx& list, int row, CMutiTreeCtrl& tree, HTREEITEM folderItem);
    int SyncCarvedTreeChecks(CListCtrlEx& list, int row, CMutiTreeCtrl& tree, HTREEITEM folderItem);
    CString FormatSelectedSize(std::int64_t bytes);
    // Shows the file of list row `row` in the preview; 1.
    int PreviewFile(int row);
    // 1 when GDI+ decodes the file (a UTF-8 path) as a picture, else 0.
    int IsPictureFile(const std::string& path);
    // The Filter command's listing of the current FAT or NTFS folder: 1 when
    // "Use filter" has no criterion ticked, 0 without a current node, else 2.
    int ApplyFilterFat(const AdvancedFilterSettings& settings);
    int ApplyFilterNtfs(const AdvancedFilterSettings& settings);

protected:
    void OnTimer(UINT_PTR id);
    void OnClickFileList(NMHDR* header, LRESULT* result);
    // A press that toggled a file's box: the timer marks the file, also when
    // the list reports no click (the button came up after a drag).
    LRESULT OnFileListBoxPressed(WPARAM list, LPARAM notify);
    void OnRclickFileList(NMHDR* header, LRESULT* result);
    void OnKeydownFileList(NMHDR* header, LRESULT* result);
    void OnItemexpandingFolderTree(NMHDR* header, LRESULT* result);
    void OnClickFolderTree(NMHDR*, LRESULT* result) { *result = 0; }
    void OnKeydownFolderTree(NMHDR*, LRESULT* result) { *result = 0; }
    HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlType);
    int OnCreate(LPCREATESTRUCTA create);
    void SetUpImageLists();
    void SetUpMenuImages();
    void ShowReleaseProgress();
    void RepaintLeftCaptionButtons();
    void ServeFileListRefresh();
    // The list's rows for the clicked tree item, ticked or unticked by a
    // check-box click (kinds 1 and 2 of the refresh request).
    void RefillFileList(int kind);
    void ServeListCheckClick();
    // A tick in the list carried into the engine's result tree and the
    // folder tree's boxes.
    void SyncTreeWithListRow(filelist::ListRoad road, int row, bool ticked);
    void ServeListKeyDown();
    void ShowSizeText(const char* prefix);
    void DeletePreviewFiles();
    // Deletes the preview's copy and empties the preview; View is disabled.
    void ClearPreview();
    // Preview, Search and Filter (KorvaneDlgPreview.cpp, KorvaneDlgSearch.cpp).
    void ShowPreviewText(const char* text);
    void ShowExtractedPicture(const std::string& path);
    void ShowExtractedText(const std::string& path);
    void OnButtonView();
    void OnButtonSearch();
    void OnButtonFilter();

    // Row of the list's last click (-1 none) and whether it hit that row's box.
    int m_nClickedRow = -1;
    BYTE m_bClickHitBox = 0;
    // The row the preview and the Search command work on; scans reset it.
    int m_nCurrentRow = 0;
    BYTE m_bFileListClicked = 0;
    BYTE m_bFileListKeyDown = 0;
    // Set by each scan command as it starts; the timer repaints once.
    BYTE m_bRepaintRequested = 0;
    CString m_strTotalSize;
    // The size line as it stands before anything is ticked; scans set it again.
    CString m_strTotalSizeInitial;
    int m_bPictureShown = 0;
    CImageList m_imgFileList;
    CImageList m_imgTree;
    CImageList m_imgTreeState;

    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;

    // Frame.
    void OnPaint();
    // Paints the header and body into another window's device context (the
    // tab buttons draw it under their rounded corners).
    LRESULT OnPrintClientMessage(WPARAM wp, LPARAM lp);
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    void OnSize(UINT type, int cx, int cy);
    LRESULT OnMoveMessage(WPARAM wp, LPARAM lp);
    LRESULT OnNcHitTestMessage(WPARAM wp, LPARAM lp);
    LRESULT OnGetMinMaxInfoMessage(WPARAM wp, LPARAM lp);
    LRESULT OnQueryDragIconMessage(WPARAM wp, LPARAM lp);
    LRESULT OnSysCommandMessage(WPARAM wp, LPARAM lp);
    // Enter presses no button of the main window: none is its default, and
    // none wears the default button's frame.
    LRESULT OnGetDefId(WPARAM, LPARAM) { return 0; }
    LRESULT OnRepaintMessage(WPARAM wp, LPARAM lp);
    // The focus ring around the tree, the list or the search line
    // (KorvaneDlgFocusRing.cpp).
    CWnd* FocusedRingedView();
    std::array<CWnd*, 3> RingedViews();
    CRect FocusRingRect(CWnd& view);
    void PaintFocusRing(CDC& dc);
    void RepaintFocusRings();
    void OnViewFocusChanged(NMHDR*, LRESULT* result) {
        RepaintFocusRings();
        *result = 0;
    }
    void OnSearchFocusChanged() { RepaintFocusRings(); }
    LRESULT OnUpdateUiState(WPARAM wp, LPARAM lp);
    void OnButtonMaximize();
    void OnButtonMinimize();
    void OnButtonMenu();
    void OnInitMenuPopup(HMENU menu, UINT index, BOOL sysMenu);
    void OnMeasureItem(int id, LPMEASUREITEMSTRUCT mis);
    void OnDrawItem(int id, LPDRAWITEMSTRUCT dis);
    LRESULT OnMenuChar(UINT ch, UINT flags, HMENU menu);
    void OnMenuHelp();
    void OnMenuAbout();
    void OnMenuViewEula();
    void OnMenuProductPage();
    void OnMenuDownloadLatestVersion();

    // Closing roads.
    void OnButtonClose();
    void OnMenuExit();
    void OnClose();
    void OnDestroy();

    // Scan and save commands (KorvaneDlgScan.cpp, KorvaneDlgDeepScan.cpp,
    // KorvaneDlgSave.cpp, KorvaneDlgCommandSteps.cpp).
    void OnButtonFastScan();
    void OnButtonVolumeDeepScan();
    void OnButtonSaveFiles();
    bool BeginScanCommand(std::string_view mode, CBtnSTtab& modeButton, BOOL filterEnabled);
    void SelectModeButton(const CBtnSTtab& selected);
    bool ChooseVolume(CDLGDriverDataRecovery& chooser, char (&volume)[3]);
    void ResetResultViews();
    void RunFastScanFat(FastScanRoad road);
    void RunFastScanNtfs();
    // One worker phase of an NTFS scan under the Operation Progress dialog.
    using NtfsPhaseStarter = int (CFileRecovery::*)(std::atomic<std::uint64_t>*, std::atomic<bool>*);
    void RunNtfsPhase(int operationCode, NtfsPhaseStarter start);
    // The device it names is the engine's scan target.
    void RunProgressDialog();
    void WaitForWorkerEnd();
    // Full Scan and Disk Deep Scan (KorvaneDlgFullScan.cpp, KorvaneDlgDiskDeepScan.cpp).
    void OnButtonFullScan();
    void OnButtonDiskDeepScan();
    // Partition Recovery (KorvaneDlgPartitionRecovery.cpp).
    void OnButtonPartitionRecovery();
    // Disk Copy (KorvaneDlgDiskCopy.cpp).
    void OnButtonDiskCopy();
    bool ChooseDiskRange(BYTE showSearchFilter);
    void SetDiskRangeTarget(std::string_view volumeName);
    void RunFullScanNtfs();
    void RunFullScanFat(bool fat32);
    // Steps both deep scans share (KorvaneDlgDeepScanSteps.cpp). The file
    // types dialog: when accepted, the wait box shows; when not, the side
    // panel is enabled again.
    bool AcceptDeepFileTypes(CDLGDeepFileType& types);
    void PrepareDeepScanViews(std::string_view mode);
    // The carver started on its sectors (their count the progress total);
    // 0 when it runs.
    int StartDeepScanWorker(std::uint64_t firstSector, std::uint64_t sectorCount);
    // After the carver: its tree when it ran and opened its device.
    void ShowCarvedTree(bool started);
    // The folder browser, opened on `folder` (UTF-8; empty: where it opens by
    // itself); the folder chosen comes back in `folder`. False when none is.
    bool BrowseForTargetFolder(std::string& folder);
    // The folder Save Files writes below (UTF-8): chosen in the browser and,
    // where it lies on the drive being recovered or the program cannot tell,
    // kept only when the user says Yes to the risk (No goes back to the
    // browser, on that folder). False when none is chosen.
    bool ChooseSaveFolder(std::string& folder);
    int AskUser(const std::string& text, const char* caption, UINT flags);
    void ShowAdvice(void (CDLGAssaistmain::*advice)());
    void RepaintWindows();
    static void BeginWaitCursor();

    // Device arrivals (KorvaneDlgDeviceChange.cpp): new volumes of the
    // partition operations moved to their wanted letters.
    void WatchVolumeArrivals();
    LRESULT DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) override;

    DECLARE_MESSAGE_MAP()

private:
    // The side panel's width, beside the window or at the work area's left.
    static constexpr int kSidePanelWidth = 200;

    void CreateSidePanel();
    // What the window's first sight does not need (the menu's and the
    // lists' images, the wait box): made once the window shows.
    void SetUpBehindTheWindow();
    void SetUpButtons();
    void SetUpLists();
    void PlaceWindow();
    int NameColumnWidth();
    int TabCaptionHeight();
    static int NarrowestTabWidth(int index);
    void ShowComplete();
    void PlaceControls(const std::string& mode);
    void PaintHeader(CDC& dc, const CRect& c);
    void PlacePanelBeside(const CRect& window);
    [[noreturn]] void ReleaseAndExit(bool removePanel);

    CFont m_fontTree;
    std::string m_strLayoutMode;
    CString m_strCaption;
    CString m_strTitle;
    BYTE m_bInitialized = 0;
    BYTE m_bMaximized = 0;
    BYTE m_bLayoutPlaced = 0;
    CImageList m_imgMenu;
    BYTE m_bLayoutReady = 0;
    CFont m_fontSizeText;
    CFont m_fontSearch;
    CFont m_fontTabs;
    CFont m_fontTitle;
    CFont m_fontSlogan;
    // The preview's copy of the file it shows.
    PreviewTempFile m_previewFile;
    CRect m_rcClient;
    CRect m_rcPreview;
    CRect m_rcRestoreWindow;
    CRect m_rcRestorePanel;
    CxSplitterWnd m_splitter;

    CXPButton m_btnSaveFiles;
    CBtnSTtab m_btnFastScan;
    CBtnSTtab m_btnVolumeDeepScan;
    CBtnSTtab m_btnDiskDeepScan;
    CMutiTreeCtrl m_treeFolders;
    CListCtrlEx m_listFiles;
    CEdit m_editSearch;
    CXPButton m_btnSearch;
    CRichEditCtrl m_richPreview;
    CStaticEx_Pre_Pic m_picPreview;
    CStatic m_staticTotalSize;
    CBtnSTsys m_btnMaximize;
    CBtnSTsys m_btnMinimize;
    CBtnSTsys m_btnClose;
    CBtnSTsys m_btnMenu;
    CBtnSTtab m_btnFullScan;
    CBtnSTtab m_btnPartitionRecovery;
    CXPButton m_btnFilter;
    CBtnSTtab m_btnDiskCopy;
    CProgressCtrl m_progressRelease;
    CXPButton m_btnView;
    HICON m_hIcon = nullptr;
    // The work buffer (kIoBlockBytes), one operation at a time; freed when
    // the window closes.
    std::unique_ptr<BYTE[]> m_pIoBuffer;
    // The modeless companions, owned here (their windows, owned by this one,
    // go with it). Declared last, so they are deleted first: the wait box,
    // then the panel.
    std::unique_ptr<CDLGAssaistmain> m_pSidePanel;
    std::unique_ptr<CDLGReading> m_pWaitBox;
};
