// The Partition Recovery wizard's pages: the range and method choices, the
// page changes, and the start and stop of the lost-partition search.
#include <string>

#include "afx/AfxWait.h"
#include "controls/DiskMapPick.h"
#include "dialogs/DLGPartitionRecover.h"
#include "dialogs/DiskRangeChoice.h"
#include "dialogs/PartitionRecoverRules.h"
#include "engine/common/ProgressState.h"
#include "engine/disk/MyPartition.h"
#include "engine/disk/StartupFacts.h"
#include "platform/System.h"

namespace {

constexpr char kNoSearchRange[] = "Please select the range you want to search.";
constexpr UINT kSearchEndPollMs = 10;

std::string LbaDecimal(std::int64_t sector) { return std::to_string(sector); }

}  // namespace

std::uint64_t CDLGPartitionRecover::DiskSectors() const {
    const std::int64_t count = g_MyPartition.GetDiskSectorCount(m_nDisk);
    return count > 0 ? static_cast<std::uint64_t>(count) : 0;
}

void CDLGPartitionRecover::SetLbaTexts(std::uint64_t first, std::uint64_t last) {
    m_editFirst.SetWindowText(LbaDecimal(static_cast<std::int64_t>(first)).c_str());
    m_editLast.SetWindowText(LbaDecimal(static_cast<std::int64_t>(last)).c_str());
}

void CDLGPartitionRecover::ShowWholeDiskRange() {
    // The edits name sectors: the last one is one below the count.
    const std::uint64_t sectors = DiskSectors();
    SetLbaTexts(0, sectors > 0 ? sectors - 1 : 0);
}

void CDLGPartitionRecover::OnRadioFullDisk() {
    m_mapRange.SetBlocksSelectable(0);
    g_bPartitionPickEnabled = 0;
    m_mapRange.SetSelectable(0);
    m_mapRange.SetSelectMode(kMapDisabled);
    m_mapRange.SelectPartition(m_nDisk, 0);
    ShowWholeDiskRange();
    m_mapRange.Invalidate();
    m_radioSpecified.SetCheck(BST_UNCHECKED);
    m_editFirst.EnableWindow(FALSE);
    m_editLast.EnableWindow(FALSE);
}

void CDLGPartitionRecover::OnRadioSpecifiedRange() {
    m_mapRange.SetBlocksSelectable(1);
    g_bPartitionPickEnabled = 1;
    m_mapRange.SetSelectable(1);
    m_mapRange.SetSelectMode(kMapHighlighted);
    m_mapRange.SelectPartition(m_nDisk, 0);
    m_mapRange.Invalidate();
    m_radioFullDisk.SetCheck(BST_UNCHECKED);
    m_editFirst.EnableWindow(FALSE);
    m_editLast.EnableWindow(FALSE);
    ShowWholeDiskRange();
}

void CDLGPartitionRecover::OnRadioFullScan() {
    m_radioFullScan.SetCheck(BST_CHECKED);
    m_radioQuickScan.SetCheck(BST_UNCHECKED);
}

void CDLGPartitionRecover::OnRadioQuickScan() {
    m_radioQuickScan.SetCheck(BST_CHECKED);
    m_radioFullScan.SetCheck(BST_UNCHECKED);
}

void CDLGPartitionRecover::ShowRangePage(bool show) {
    const int how = show ? SW_SHOW : SW_HIDE;
    for (CWnd* w :
         {static_cast<CWnd*>(&m_comboDisk), static_cast<CWnd*>(&m_mapRange), static_cast<CWnd*>(&m_radioFullDisk),
          static_cast<CWnd*>(&m_radioSpecified), static_cast<CWnd*>(&m_groupInner), static_cast<CWnd*>(&m_textMapHint),
          static_cast<CWnd*>(&m_textTotal), static_cast<CWnd*>(&m_labelFirst), static_cast<CWnd*>(&m_labelLast),
          static_cast<CWnd*>(&m_editFirst), static_cast<CWnd*>(&m_editLast)})
        if (w->GetSafeHwnd()) w->ShowWindow(how);
}

void CDLGPartitionRecover::ShowMethodPage(bool show) {
    const int how = show ? SW_SHOW : SW_HIDE;
    for (CWnd* w : {static_cast<CWnd*>(&m_radioQuickScan), static_cast<CWnd*>(&m_textQuick),
                    static_cast<CWnd*>(&m_radioFullScan), static_cast<CWnd*>(&m_textFull)})
        w->ShowWindow(how);
}

// The list and its hint; while a search runs the progress bar, its text and
// "Stop" too. The review map and its label follow the timer.
void CDLGPartitionRecover::ShowResultPage(bool show) {
    const int how = show ? SW_SHOW : SW_HIDE;
    for (CWnd* w :
         {static_cast<CWnd*>(&m_listResult), static_cast<CWnd*>(&m_frameList), static_cast<CWnd*>(&m_progress),
          static_cast<CWnd*>(&m_textListHint), static_cast<CWnd*>(&m_textProgress), static_cast<CWnd*>(&m_btnStop)})
        w->ShowWindow(how);
    if (!show) m_textReview.ShowWindow(SW_HIDE);
}

void CDLGPartitionRecover::OnButtonNext() {
    m_btnBack.EnableWindow(TRUE);
    m_nScanLba = 0;
    if (m_nPage == 1) {
        // A disk or a block picked just before Next is taken first: the
        // timer that serves picks waits behind the click.
        if (m_bDiskChanged) ServeDiskChange();
        if (g_bMapPicked) ServeMapPick();
        if (!AcceptRange()) return;
        ShowRangePage(false);
        m_btnStop.EnableWindow(FALSE);
        m_btnNext.SetWindowText("Next >");
        m_groupBox.SetWindowText("Scanning Methods");
        ShowMethodPage(true);
        m_nPage = 2;
        return;
    }
    if (m_nPage == 2) {
        StartSearch();
        return;
    }
    Finish();
}

// The range of page 1: the whole disk, or the picked stretch clamped to the
// disk and put in order. False (the page stays) when nothing was picked.
bool CDLGPartitionRecover::AcceptRange() {
    if (IsDynamicDiskStyle(g_MyPartition.GetDiskStyle(m_nDisk))) return false;
    const std::uint64_t total = g_DiskGeometry[m_nDisk].totalSectors;
    if (m_radioFullDisk.GetCheck() == BST_CHECKED) {
        m_bWholeDisk = 1;
        m_nRangeStart = 0;
        m_nRangeEnd = static_cast<std::int64_t>(total) - 1;
        m_nScanTotal = total;
        return true;
    }
    m_bWholeDisk = 0;
    CString first;
    CString last;
    m_editFirst.GetWindowText(first);
    m_editLast.GetWindowText(last);
    const DiskRangeCheck check = CheckDiskRange(static_cast<const char*>(first), static_cast<const char*>(last),
                                                static_cast<std::int64_t>(total), true);
    if (check.swapped) SetLbaTexts(static_cast<std::uint64_t>(check.first), static_cast<std::uint64_t>(check.last));
    if (check.verdict != DiskRangeVerdict::Accepted) {
        platform::MessageBoxA(m_hWnd, kNoSearchRange, "Info", MB_OK);
        return false;
    }
    m_nRangeStart = check.first;
    m_nRangeEnd = check.last;
    m_nScanTotal = check.sectorCount;
    return true;
}

void CDLGPartitionRecover::StartSearch() {
    // A stopped worker may still be on its way out: it must be gone before
    // the rows and flags it writes are used for a new search.
    StopAndWaitForSearch();
    g_MyPartition.ClearFoundList();
    BuildNewLayout(m_nDisk, 0, g_MyPartition.RecoveryTableStyle(m_nDisk), m_listResult);
    m_listResult.Invalidate();
    m_bReviewChanged = 1;
    m_comboDisk.ShowWindow(SW_HIDE);
    ShowRangePage(false);
    ShowMethodPage(false);
    m_groupBox.ShowWindow(SW_HIDE);
    m_btnNext.SetWindowText("Finish");
    ShowResultPage(true);

    m_bQuickScan = m_radioFullScan.GetCheck() == BST_CHECKED ? 0 : 1;
    m_btnStop.EnableWindow(TRUE);
    m_nScanDone = 0;
    m_bSearchIncomplete = 1;
    m_rows.Clear();
    m_feed.Reset();
    m_listResult.DeleteAllItems();
    m_backupFinds.clear();
    m_bSearchEnded = 0;
    m_bButtonsOwedAtEnd = false;
    m_bSearching = 1;
    ShowReviewCaption();

    const int rangeKind = m_bWholeDisk ? 0 : g_MyPartition.GetRangeKind(m_nDisk, m_nRangeStart);
    const SearchPlan plan =
        PlanPartitionSearch(m_bQuickScan != 0, m_bWholeDisk != 0, rangeKind, static_cast<std::uint64_t>(m_nRangeStart),
                            static_cast<std::uint64_t>(m_nRangeEnd), DiskSectors());
    using Starter = int (CMyPartition::*)(FoundPartitionRows*, SearchFlag*, int, SearchCounter*, SearchCounter*,
                                          std::uint64_t, std::uint64_t, SearchFlag*, SearchFlag*);
    Starter start = &CMyPartition::StartQuickScan;
    if (plan.starter == SearchStarter::FullScan) start = &CMyPartition::StartFullScan;
    if (plan.starter == SearchStarter::RangeSearch) start = &CMyPartition::StartRangeSearch;
    if (plan.starter == SearchStarter::ExistingRangeList) start = &CMyPartition::StartExistingRangeList;
    g_bWorkerBusy = true;
    m_bWorkerOwed = true;
    (g_MyPartition.*start)(&m_rows, &m_bSearchEnded, m_nDisk, &m_nScanDone, &m_nScanLba, plan.first, plan.last,
                           &m_bSearchIncomplete, &m_bSearching);
    m_btnBack.EnableWindow(FALSE);
    m_btnCancel.EnableWindow(FALSE);
    m_btnNext.EnableWindow(FALSE);
    m_nPage = 3;
}

void CDLGPartitionRecover::OnButtonStop() {
    g_MyPartition.RequestSearchStop();
    m_bSearching = 0;
    m_bSearchIncomplete = 1;
    EnableAllRows();
    m_listResult.Invalidate();
    m_btnBack.EnableWindow(TRUE);
    m_btnCancel.EnableWindow(TRUE);
    m_btnNext.EnableWindow(TRUE);
    m_btnStop.EnableWindow(FALSE);
}

void CDLGPartitionRecover::OnButtonBack() {
    m_btnStop.EnableWindow(FALSE);
    if (m_nPage == 3) {
        // The rows stay until the next search; the worker that made them
        // must not go on writing behind the user's back.
        StopAndWaitForSearch();
        m_comboDisk.ShowWindow(SW_HIDE);
        m_btnNext.SetWindowText("Next >");
        m_btnNext.EnableWindow(TRUE);
        ShowRangePage(false);
        ShowResultPage(false);
        m_mapReview.ShowWindow(SW_HIDE);
        m_groupBox.SetWindowText("Scanning Methods");
        m_groupBox.ShowWindow(SW_SHOW);
        ShowMethodPage(true);
        m_btnBack.EnableWindow(TRUE);
        m_nPage = 2;
        return;
    }
    if (m_nPage == 2) {
        ShowRangePage(true);
        m_groupBox.SetWindowText("Scanning Range: ");
        m_groupBox.ShowWindow(SW_SHOW);
        ShowMethodPage(false);
        ShowResultPage(false);
        m_btnBack.EnableWindow(FALSE);
        m_nPage = 1;
    }
}

void CDLGPartitionRecover::EnableAllRows() {
    for (int row = 0; row < m_listResult.GetItemCount(); ++row)
        if (!m_listResult.IsCellEnabled(row, 0)) m_listResult.SetCellEnabled(row, 0, TRUE);
}

bool CDLGPartitionRecover::SearchMayRun() const {
    return m_bWorkerOwed && !SearchWorkerGone(m_bSearchEnded.load() != 0, m_feed, g_bWorkerBusy.load());
}

// Asks a running worker to stop and waits for its last act. The worker
// waits for this window only with a message box, which the wait shows (its
// rows go through the feed), so the wait ends as soon as it sees the
// request, within one block of the disk.
void CDLGPartitionRecover::StopAndWaitForSearch() {
    if (!m_bWorkerOwed) return;
    if (SearchMayRun()) g_MyPartition.RequestSearchStop();
    AfxWaitServingSentMessages([this] { return !SearchMayRun(); }, kSearchEndPollMs);
    m_bWorkerOwed = false;
    // A request the worker never saw (it had just finished) must not stop
    // the next one.
    g_bStopRequested = false;
}
