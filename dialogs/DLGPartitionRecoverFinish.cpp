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

constexpr char kInvalidSectorSize[] = "Invalid byte per sector.";
constexpr char kConfirmWrite[] =
    "Click 'OK' to create partition(s) on the disk immediately,or click 'Cancel' to cancel.";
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

bool CDLGPartitionRecover::HasSelectedRow() {
    for (int row = 0; row < m_listResult.GetItemCount(); ++row)
        if (m_listResult.GetItemState(row, LVIS_SELECTED) & LVIS_SELECTED) return true;
    return false;
}

// Every path to the queue passes the same checks: the sector size, and the
// recovery step's own test of the layout (nothing chosen is refused there,
// for it would remove every partition of the disk).
void CDLGPartitionRecover::Finish() {
    m_comboDisk.ShowWindow(SW_HIDE);
    StopAndWaitForSearch();
    // The layout is made again from the ticks as they are now, so that what
    // is queued is what the review shows.
    BuildNewLayout(m_nDisk, CountTickedRows(), g_MyPartition.RecoveryTableStyle(m_nDisk), m_listResult);
    const char* confirmCaption = "NOTE!";
    if (const auto dropped = DroppedPartitions(g_MyPartition, m_nDisk); !dropped.empty()) {
        if (platform::MessageBoxA(m_hWnd, DropWarning(dropped), "", MB_YESNO | MB_ICONWARNING) != IDYES) return;
        g_MyPartition.ClipLastFoundToDisk(m_nDisk);
        confirmCaption = "";
    }
    std::string capacity;
    const std::uint32_t bytesPerSector = g_DiskGeometry[m_nDisk].bytesPerSector;
    CMyPartition::FormatSize(capacity, static_cast<double>(DiskSectors()) * bytesPerSector);
    if (!diskengine::usableSectorSize(bytesPerSector)) {
        platform::MessageBoxA(m_hWnd, kInvalidSectorSize, "Error", MB_OK);
        return;
    }
    if (!HasSelectedRow()) return;
    const std::string refusal = CheckRecoveryChoice(g_MyPartition, m_nDisk);
    if (!refusal.empty()) {
        platform::MessageBoxA(m_hWnd, refusal, "Error!", MB_OK | MB_ICONWARNING);
        return;
    }
    if (platform::MessageBoxA(m_hWnd, kConfirmWrite, confirmCaption, MB_OKCANCEL | MB_ICONWARNING) != IDOK) return;
    g_bCopyConfirm = 0;
    g_MyPartition.QueuePartitionRecovery(m_nDisk, kRecoverPartitionsKind, capacity, &g_bCopyConfirm);
    if (!g_bCopyConfirm) return;
    if (RunQueuedOperation(this, kPartitionRecoveringCode, kRecovered) == kQueuedRunNotLocked) return;
    OnOK();
}
