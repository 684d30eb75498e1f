// The Partition Recovery wizard's 10 ms timer: the search worker's rows and
// its start and end reach the controls here, on the window's thread; clicks
// in the list rebuild the proposed layout; the disk combo box and the disk
// map are read back.
#include <optional>
#include <string>

#include "controls/DiskMapPick.h"
#include "dialogs/DLGDirView.h"
#include "dialogs/DLGPartitionRecover.h"
#include "dialogs/DiskRangeChoice.h"
#include "dialogs/PartitionRecoverRules.h"
#include "dialogs/RecoverFinishCheck.h"
#include "engine/disk/MyPartition.h"
#include "engine/disk/RecoveryTable.h"
#include "engine/disk/StartupFacts.h"

void CDLGPartitionRecover::OnTimer(UINT_PTR id) {
    if (m_bBuilt) {
        // Read before the worker's events: it leaves its end among them
        // before it raises the flag, so a flag seen here has its end taken
        // by this tick at the latest.
        const bool workerGone = m_bSearchEnded.load() != 0;
        TakeSearchEvents();
        if (m_bSearching) DisableRowsWhileSearching();
        if (workerGone) EndSearch();
        // The layout is rebuilt only between searches: a click during one
        // is served once it ends.
        if (m_bListClicked && !m_bSearching) ServeListClick();
        if (m_bDiskChanged) ServeDiskChange();
        ShowSearchProgress();
        // Only the first page's map picks the range: a press on a block of
        // the review, whose blocks record picks as every block does, leaves
        // the range the search was given as it is.
        if (g_bMapPicked && m_nPage == 1) ServeMapPick();
        g_bMapPicked = 0;
    }
    CDialog::OnTimer(id);
}

// The rows, the buttons and the review come to the search's end in one tick:
// Finish or a click on a row never meets rows still greyed by the search.
void CDLGPartitionRecover::EndSearch() {
    m_bSearchEnded = 0;
    m_bWorkerOwed = false;
    EnableAllRows();
    m_listResult.Invalidate();
    if (m_bButtonsOwedAtEnd) {
        m_bButtonsOwedAtEnd = false;
        m_btnStop.EnableWindow(FALSE);
        m_btnStop.ShowWindow(SW_HIDE);
        m_btnBack.EnableWindow(TRUE);
        m_btnNext.EnableWindow(TRUE);
        m_btnCancel.EnableWindow(TRUE);
        SettleFocus();
    }
    // The rows of the table's partitions came ticked: the layout and the
    // review show them kept, and a find they overlap is locked.
    FollowTicks(false);
}

// What the worker did since the last tick, carried onto the list and the
// buttons in its order.
void CDLGPartitionRecover::TakeSearchEvents() {
    const auto events = m_feed.Take();
    for (const SearchFeedEvent& event : events) {
        switch (event.kind) {
            case SearchFeedEvent::Kind::Inserted: {
                const int row = m_listResult.InsertItem(event.index, event.row.columnText(kFoundColumnLabel).c_str());
                if (row < 0) break;
                // The list's ticks stay with row numbers: the rows below an
                // inserted one take theirs along.
                for (int below = m_listResult.GetItemCount() - 1; below > row; --below)
                    m_listResult.SetCellCheck(below, 0, m_listResult.GetCellCheck(below - 1, 0));
                for (int column = 1; column < kFoundColumnCount; ++column)
                    m_listResult.SetItemText(row, column, event.row.columnText(column).c_str());
                m_listResult.SetCellCheck(row, 0, event.row.ticked ? TRUE : FALSE);
                if (event.row.state == kRowStateFoundByBackup) m_backupFinds.insert(event.row.firstSector);
                break;
            }
            case SearchFeedEvent::Kind::Started:
                m_btnStop.EnableWindow(TRUE);
                m_btnBack.EnableWindow(FALSE);
                m_btnNext.EnableWindow(FALSE);
                m_btnCancel.EnableWindow(FALSE);
                break;
            case SearchFeedEvent::Kind::Ended:
                // After Stop the window has set the buttons itself; else they
                // switch with the rows, once the worker is gone.
                m_bButtonsOwedAtEnd = event.report.outcome != SearchOutcome::Stopped;
                break;
        }
    }
    // The search's start and end switch the buttons: the keyboard follows.
    if (!events.empty()) SettleFocus();
}

// Rows stay grey and ignore clicks until the search ends.
void CDLGPartitionRecover::DisableRowsWhileSearching() {
    bool changed = false;
    for (int row = 0; row < m_listResult.GetItemCount(); ++row) {
        if (!m_listResult.IsCellEnabled(row, 0)) continue;
        m_listResult.SetCellEnabled(row, 0, FALSE);
        changed = true;
    }
    if (changed) m_listResult.Invalidate();
}

void CDLGPartitionRecover::ServeListClick() {
    m_bListClicked = 0;
    FollowTicks(true);
}

// The layout follows the ticks; every unticked row that overlaps a ticked
// partition is locked ("Overlapped") until that one is unticked. After a
// click every unticked row's state is said anew; as a search ends the rows
// keep the states the search gave them, but for the locked ones.
void CDLGPartitionRecover::FollowTicks(bool restate) {
    BuildNewLayout(m_nDisk, CountTickedRows(), g_MyPartition.RecoveryTableStyle(m_nDisk), m_listResult);
    for (int row = 0; row < m_listResult.GetItemCount(); ++row) {
        if (m_listResult.GetCellCheck(row, 0)) continue;
        const std::int64_t first =
            ParseLbaText(static_cast<const char*>(m_listResult.GetItemText(row, kFoundColumnFirst)));
        const std::int64_t last =
            ParseLbaText(static_cast<const char*>(m_listResult.GetItemText(row, kFoundColumnLast)));
        const bool overlaps =
            g_MyPartition.IsRangeOverlapping(static_cast<std::uint64_t>(first), static_cast<std::uint64_t>(last));
        m_listResult.SetCellEnabled(row, 0, overlaps ? FALSE : TRUE);
        if (!restate && !overlaps) continue;
        const int kind = g_MyPartition.GetPartitionKindAt(m_nDisk, static_cast<std::uint64_t>(first));
        const bool byBackup = m_backupFinds.count(static_cast<std::uint64_t>(first)) != 0;
        m_listResult.SetItemText(row, kFoundColumnState, RowStateAfterClick(overlaps, kind, byBackup));
    }
    m_listResult.Invalidate();
    m_bReviewChanged = 1;
    ShowReviewCaption();
}

// What Finish will write besides the ticked entries, and whether the list
// is whole, in the line above the review map.
void CDLGPartitionRecover::ShowReviewCaption() {
    const int diskStyle = g_MyPartition.GetDiskStyle(m_nDisk);
    const int tableStyle = g_MyPartition.RecoveryTableStyle(m_nDisk);
    const char* newTable =
        diskengine::recoveryMakesNewTable(diskStyle, tableStyle) ? diskengine::tableStyleName(tableStyle) : nullptr;
    std::vector<std::string> fromBackup;
    for (int row = 0; row < m_listResult.GetItemCount(); ++row) {
        const std::int64_t first =
            ParseLbaText(static_cast<const char*>(m_listResult.GetItemText(row, kFoundColumnFirst)));
        if (m_listResult.GetCellCheck(row, 0) && m_backupFinds.count(static_cast<std::uint64_t>(first)) != 0)
            fromBackup.push_back(static_cast<const char*>(m_listResult.GetItemText(row, kFoundColumnLabel)));
    }
    const bool stopped = !m_bSearching && m_bSearchIncomplete;
    const std::string why = newTable ? g_MyPartition.RecoveryTableReason(m_nDisk) : std::string();
    // With nothing ticked Finish writes nothing, and so deletes nothing; a
    // layout it refuses is said so now, and nothing it would write is.
    const bool ticked = CountTickedRows() > 0;
    RecoveryReview review = ticked ? ReviewRecovery(g_MyPartition, m_nDisk) : RecoveryReview{};
    std::vector<std::string> notes = {RefusedLayoutNote(review.refusal)};
    if (review.refusal.empty()) {
        const std::vector<std::string> deleted =
            ticked ? DroppedPartitions(g_MyPartition, m_nDisk) : std::vector<std::string>();
        notes = {g_MyPartition.RecoveryGptRepairs(m_nDisk),
                 CorrectedEntriesNote(CorrectedPartitions(g_MyPartition, m_nDisk)), DeletedPartitionsNote(deleted)};
        for (std::string& note : review.chainNotes) notes.push_back(std::move(note));
    }
    const std::string caption = ReviewCaption(stopped, newTable, fromBackup, why, notes);
    CString shown;
    m_textReview.GetWindowText(shown);
    if (caption == static_cast<const char*>(shown)) return;
    PlaceReviewCaption(caption);
    m_textReview.SetWindowText(caption.c_str());
}

void CDLGPartitionRecover::ServeDiskChange() {
    m_bDiskChanged = 0;
    m_editFirst.SetWindowText("");
    m_editLast.SetWindowText("");
    m_radioSpecified.SetCheck(BST_UNCHECKED);
    m_radioFullDisk.SetCheck(BST_CHECKED);
    CString text;
    m_comboDisk.GetWindowText(text);
    m_nDisk = DiskNumberOfComboText(static_cast<const char*>(text));
    m_btnNext.EnableWindow(MaySearchDiskStyle(g_MyPartition.GetDiskStyle(m_nDisk), g_bGptSupported != 0));
    BuildRangeMap(m_nDisk);
    m_mapRange.SetBlocksSelectable(0);
    m_textTotal.SetWindowText(
        ("Disk total sectors : " + std::to_string(g_MyPartition.GetDiskSectorCount(m_nDisk))).c_str());
    ShowWholeDiskRange();
    // The review shows the disk that will be searched.
    g_MyPartition.InitFoundList(m_nDisk);
    BuildReviewMap(m_nDisk);
    RefuseDynamicDisk(m_nDisk);
}

void CDLGPartitionRecover::ShowSearchProgress() {
    const std::uint64_t done = m_nScanDone.load();
    const std::uint64_t lba = m_nScanLba.load();
    if (m_bSearching) {
        const std::string text = SearchProgressText(done, m_nScanTotal, lba);
        CString shown;
        m_textProgress.GetWindowText(shown);
        if (text != static_cast<const char*>(shown)) m_textProgress.SetWindowText(text.c_str());
        m_progress.SetPos(SearchProgressPercent(done, m_nScanTotal));
        m_textReview.ShowWindow(SW_HIDE);
        m_mapReview.ShowWindow(SW_HIDE);
        return;
    }
    if (m_bSearchIncomplete) {
        m_progress.SetPos(0);
    } else {
        m_textProgress.SetWindowText(SearchProgressText(m_nScanTotal, m_nScanTotal, lba).c_str());
        m_progress.SetPos(100);
    }
    const int review = m_nPage == 3 ? SW_SHOW : SW_HIDE;
    if (m_textReview.IsWindowVisible() != (review == SW_SHOW)) m_textReview.ShowWindow(review);
    if (m_mapReview.IsWindowVisible() != (review == SW_SHOW)) m_mapReview.ShowWindow(review);
    if (m_btnStop.IsWindowVisible()) m_btnStop.ShowWindow(SW_HIDE);
    if (m_textProgress.IsWindowVisible()) m_textProgress.ShowWindow(SW_HIDE);
    if (m_progress.IsWindowVisible()) m_progress.ShowWindow(SW_HIDE);
    if (!m_bReviewChanged) return;
    m_bReviewChanged = 0;
    const int mark = m_listResult.GetSelectionMark();
    const std::string label = static_cast<const char*>(m_listResult.GetItemText(mark, kFoundColumnLabel));
    const std::string capacity = static_cast<const char*>(m_listResult.GetItemText(mark, kFoundColumnCapacity));
    const std::string fileSystem = static_cast<const char*>(m_listResult.GetItemText(mark, kFoundColumnFileSystem));
    m_mapReview.Relayout(label, capacity, fileSystem);
}

void CDLGPartitionRecover::ServeMapPick() {
    g_bMapPicked = 0;
    m_mapRange.ClearSelection();
    if (g_bRecoverDiskPicked) {
        m_mapRange.SetSelectMode(kMapHighlighted);
        m_mapRange.Invalidate();
        ShowWholeDiskRange();
        return;
    }
    m_mapRange.SetSelectMode(kMapNormal);
    m_mapRange.SelectPartition(m_nDisk, g_nMapStartSector);
    m_mapRange.Invalidate();
    std::uint64_t last = 0;
    g_MyPartition.GetPartitionEndSector(m_nDisk, g_nMapStartSector, last);
    SetLbaTexts(g_nMapStartSector, last);
}

void CDLGPartitionRecover::OnClickPartitionList(NMHDR*, LRESULT* result) {
    CPoint point;
    ::GetCursorPos(&point);
    m_listResult.ScreenToClient(&point);
    LVHITTESTINFO info{};
    info.pt = point;
    m_nClickedRow = m_listResult.HitTest(&info);
    CRect box;
    if (m_nClickedRow >= 0 && m_listResult.GetCheckBoxRect(m_nClickedRow, 0, &box) && point.x > box.left &&
        point.x < box.right && point.y > box.top && point.y < box.bottom) {
        EnableAllRows();
        m_listResult.SetCellCheck(m_nClickedRow, 0, m_listResult.GetCellCheck(m_nClickedRow, 0));
    }
    m_bListClicked = 1;
    *result = 0;
}

// Space ticks or unticks the row the keyboard is on, as a click on its box
// does: a row locked by a ticked partition it overlaps stays as it is.
void CDLGPartitionRecover::OnKeydownPartitionList(NMHDR* header, LRESULT* result) {
    *result = 0;
    if (reinterpret_cast<const NMLVKEYDOWN*>(header)->wVKey != VK_SPACE || m_bSearching) return;
    const int row = m_listResult.GetNextItem(-1, LVNI_FOCUSED);
    if (row < 0 || !m_listResult.IsCellEnabled(row, 0)) return;
    EnableAllRows();
    m_listResult.SetCellCheck(row, 0, m_listResult.GetCellCheck(row, 0) ? FALSE : TRUE);
    m_bListClicked = 1;
}

// A double click on a found partition of a file system the explorer reads
// opens it there, to be looked into before it is written back.
void CDLGPartitionRecover::OnDblclkPartitionList(NMHDR*, LRESULT* result) {
    *result = 0;
    const int row = m_listResult.GetNextItem(-1, LVNI_SELECTED);
    if (row < 0) return;
    const CString fileSystem = m_listResult.GetItemText(row, kFoundColumnFileSystem);
    if (!IsExplorableFileSystem(static_cast<const char*>(fileSystem))) return;
    const std::optional<std::uint64_t> offset =
        ExplorerByteOffset(static_cast<const char*>(m_listResult.GetItemText(row, kFoundColumnFirst)),
                           g_DiskGeometry[m_nDisk].bytesPerSector);
    if (!offset) return;
    CDLGDirView explorer(this);
    explorer.SetPartition(m_nDisk, *offset, fileSystem, m_listResult.GetItemText(row, kFoundColumnLabel));
    explorer.DoModal();
}
