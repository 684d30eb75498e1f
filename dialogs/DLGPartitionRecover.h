// The Partition Recovery wizard: page 1 picks a disk and a range, page 2 the
// search method, page 3 runs the lost-partition search, lists what it finds,
// lets the user tick the partitions to keep, shows the resulting layout and
// on "Finish" writes it through the queue of disk operations.
//
// The search worker never touches this window: it writes its rows into
// m_rows, whose sink (m_feed) queues them, and its flags and counters are
// atomics; the 10 ms timer moves everything onto the controls. The wizard
// never closes while a worker it started may still write into it.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "afx/Afx.h"
#include "controls/EditDiskPicBk.h"
#include "controls/EditEx/EditEx.h"
#include "controls/ListCtrlEx.h"
#include "controls/StaticEx_Disk.h"
#include "controls/StaticEx_Disk_Partitioin_Recovery.h"
#include "controls/XPButton.h"
#include "dialogs/SearchRowFeed.h"
#include "dialogs/WizardDialog.h"
#include "engine/disk/PartitionSearch.h"

class CDLGPartitionRecover : public CWizardDialog {
public:
    explicit CDLGPartitionRecover(CWnd* parent = nullptr);
    ~CDLGPartitionRecover() override;

    // Rebuilds the proposed layout of `disk` in the disk engine's found list
    // from the ticked rows of `list`; 0, or -1 for a negative disk.
    int BuildNewLayout(int disk, int tickedCount, int style, CListCtrlEx& list);

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnCancel() override;
    void OnOK() override;
    void OnRadioFullDisk();
    void OnRadioSpecifiedRange();
    void OnRadioFullScan();
    void OnRadioQuickScan();
    void OnButtonNext();
    void OnButtonBack();
    void OnButtonStop();
    void OnCloseupComboDisk() { m_bDiskChanged = 1; }
    // A disk picked by the arrow keys in the closed box (an open list says
    // so as it closes up).
    void OnSelchangeComboDisk() {
        if (m_comboDisk.SendMessage(CB_GETDROPPEDSTATE) == 0) m_bDiskChanged = 1;
    }
    void OnClickPartitionList(NMHDR* header, LRESULT* result);
    void OnDblclkPartitionList(NMHDR* header, LRESULT* result);
    void OnKeydownPartitionList(NMHDR* header, LRESULT* result);
    // The list's own report of a click, after it toggled a box: the layout
    // follows even where the list view sends no NM_CLICK.
    LRESULT OnListCellClick(WPARAM, LPARAM) {
        m_bListClicked = 1;
        return 0;
    }
    void OnTimer(UINT_PTR id);
    HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlType);
    void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    // Opening (DLGPartitionRecover.cpp).
    void PlaceWindow();
    void CreateRangePage();
    void CreateLbaControls();
    void CreateButtons();
    void CreateMethodPage();
    void CreateResultPage();
    void BuildRangeMap(int disk);
    void BuildReviewMap(int disk);
    void PlaceReviewCaption(const std::string& text);
    void FillDiskCombo();
    bool RefuseDynamicDisk(int disk);

    // Pages and the search (DLGPartitionRecoverPages.cpp).
    void ShowRangePage(bool show);
    void ShowMethodPage(bool show);
    void ShowResultPage(bool show);
    bool AcceptRange();
    void StartSearch();
    void SetLbaTexts(std::uint64_t first, std::uint64_t last);
    // The range edits for the whole disk: its first and its last sector.
    void ShowWholeDiskRange();
    void EnableAllRows();
    std::uint64_t DiskSectors() const;
    void StopAndWaitForSearch();
    bool SearchMayRun() const;

    // The timer (DLGPartitionRecoverTimer.cpp).
    void TakeSearchEvents();
    void EndSearch();
    void DisableRowsWhileSearching();
    void ServeListClick();
    void FollowTicks(bool restate);
    void ServeDiskChange();
    void ShowSearchProgress();
    void ShowReviewCaption();
    void ServeMapPick();

    // Finish (DLGPartitionRecoverFinish.cpp).
    void Finish();
    int CountTickedRows();

    // The search's state, shared with its worker.
    SearchFlag m_bSearchEnded{0};
    SearchFlag m_bSearching{0};
    SearchFlag m_bSearchIncomplete{0};
    SearchCounter m_nScanLba{0};
    SearchCounter m_nScanDone{0};
    SearchRowFeed m_feed;
    FoundPartitionRows m_rows{&m_feed};
    // A worker this wizard started may not have ended yet.
    bool m_bWorkerOwed = false;
    // The search ended on its own: its end enables the buttons.
    bool m_bButtonsOwedAtEnd = false;
    // First sectors of the rows found by a backup boot sector.
    std::set<std::uint64_t> m_backupFinds;

    // The window's own state.
    BYTE m_bDiskChanged = 0;
    int m_nDisk = 0;
    BYTE m_bListClicked = 0;
    BYTE m_bWholeDisk = 0;
    BYTE m_bQuickScan = 1;
    std::uint64_t m_nScanTotal = 0;
    std::int64_t m_nRangeStart = 0;
    std::int64_t m_nRangeEnd = 0;
    BYTE m_bReviewChanged = 0;
    int m_nPage = 1;
    int m_nClickedRow = -1;
    bool m_bBuilt = false;

    CBrush m_brushFace;
    CBrush m_brushBand;
    CBrush m_brushLine;
    CBrush m_brushWhite;
    CFont m_font;
    CRect m_rcClient;
    CRect m_rcRangeMap;
    CRect m_rcReviewMap;
    CRect m_rcList;

    CComboBox m_comboDisk;
    CListCtrlEx m_listResult;
    CStaticEx_Disk m_mapRange;
    CStaticEx_Disk_Partitioin_Recovery m_mapReview;
    CEditDiskPicBk m_frameList;
    CButton m_groupBox;
    CButton m_groupInner;
    CButton m_radioFullDisk;
    CButton m_radioSpecified;
    CButton m_radioQuickScan;
    CButton m_radioFullScan;
    CStatic m_textMapHint;
    CStatic m_textTotal;
    CStatic m_labelFirst;
    CStatic m_labelLast;
    CEditEx m_editFirst;
    CEditEx m_editLast;
    CStatic m_textQuick;
    CStatic m_textFull;
    CStatic m_textListHint;
    CStatic m_textReview;
    CStatic m_textProgress;
    CProgressCtrl m_progress;
    CXPButton m_btnStop;
    CXPButton m_btnBack;
    CXPButton m_btnNext;
    CXPButton m_btnCancel;
};
