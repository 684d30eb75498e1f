// The Partition Recovery wizard's new layout and its Finish: the ticked rows
// become the proposed layout in the disk engine's found list, and Finish
// checks that layout, asks, queues it and runs it.
#include <string>
#include <vector>

#include "dialogs/DLGPartitionRecover.h"
#include "dialogs/DiskRangeChoice.h"
#include "dialogs/NewLayout.h"
#include "dialogs/PartitionRecoverRules.h"
#include "dialogs/QueuedOperationRun.h"
#include "dialogs/RecoverFinishCheck.h"
#include "engine/disk/MyPartition.h"
#include "engine/disk/MyPartitionRecords.h"
#include "engine/disk/StartupFacts.h"
#include "platform/System.h"

namespace {

constexpr int kRecoverPartitionsKind = 10;
constexpr int kPartitionRecoveringCode = 7;

constexpr char kRecovered[] = "The selected partition(s) have been recovered.";

std::string CellText(CListCtrlEx& list, int row, int column) {
    return static_cast<const char*>(list.GetItemText(row, column));
}

}  // namespace

int CDLGPartitionRecover::BuildNewLayout(int disk, int tickedCount, int style, CListCtrlEx& list) {
    std::vector<TickedRow> ticked;
    if (tickedCount > 0) {
        for (int row = 0; row < list.GetItemCount(); ++row) {
            if (!list.GetCellCheck(row, kFoundColumnLabel)) continue;
            ticked.push_back({CellText(list, row, kFoundColumnLabel), CellText(list, row, kFoundColumnFileSystem),
                              ParseLbaText(CellText(list, row, kFoundColumnFirst)),
                              ParseLbaText(CellText(list, row, kFoundColumnLast))});
        }
    }
    const int result = ::BuildNewLayout(g_MyPartition, disk, ticked, style);
    // A new table's style follows the ticks themselves: when the ticks just
    // taken over ask for another style, the layout is made again in it.
    const int ticksStyle = g_MyPartition.RecoveryTableStyle(disk);
    if (result != 0 || ticksStyle < 0 || ticksStyle == style) return result;
    return ::BuildNewLayout(g_MyPartition, disk, ticked, ticksStyle);
}

int CDLGPartitionRecover::CountTickedRows() {
    int ticked = 0;
    for (int row = 0; row < m_listResult.GetItemCount(); ++row)
        if (m_listResult.GetCellCheck(row, kFoundColumnLabel)) ++ticked;
    return ticked;
}

// Every way to the queue passes the same plan: a refusal (nothing ticked,
// a layout the recovery step would refuse) is said and nothing more happens;
// the deletion warning comes only before a write that removes a partition,
// and each question's OK leads on to that write.
void CDLGPartitionRecover::Finish() {
    m_comboDisk.ShowWindow(SW_HIDE);
    StopAndWaitForSearch();
    // The layout is made again from the ticks as they are now, so that what
    // is queued is what the review shows.
    BuildNewLayout(m_nDisk, CountTickedRows(), g_MyPartition.RecoveryTableStyle(m_nDisk), m_listResult);
    const FinishPlan plan = PlanFinish(g_MyPartition, m_nDisk);
    const auto ask = [this](const FinishBox& box) {
        return platform::MessageBoxA(m_hWnd, box.text, box.caption, box.type);
    };
    if (plan.refusal) {
        ask(*plan.refusal);
        return;
    }
    if (plan.dropWarning) {
        if (ask(*plan.dropWarning) != IDYES) return;
        g_MyPartition.ClipLastFoundToDisk(m_nDisk);
    }
    if (ask(plan.confirmation) != IDOK) return;
    std::string capacity;
    CMyPartition::FormatSize(capacity, static_cast<double>(DiskSectors()) * g_DiskGeometry[m_nDisk].bytesPerSector);
    g_bCopyConfirm = 0;
    g_MyPartition.QueuePartitionRecovery(m_nDisk, kRecoverPartitionsKind, capacity, &g_bCopyConfirm);
    if (!g_bCopyConfirm) return;
    if (RunQueuedOperation(this, kPartitionRecoveringCode, kRecovered) == kQueuedRunNotLocked) return;
    OnOK();
}
