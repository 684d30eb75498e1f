// The Copy Partition wizard's pages: what a click on the list says of the
// source or the target, Next and Back, and Finish, which queues the copy and
// runs it.
#include <memory>
#include <string>

#include "dialogs/CopyPartitionRows.h"
#include "dialogs/CopyPartitionRules.h"
#include "dialogs/DLGCopyPartition.h"
#include "dialogs/QueuedOperationRun.h"
#include "engine/disk/DiskEngineTables.h"
#include "engine/disk/DiskOperation.h"
#include "engine/disk/DiskTable.h"
#include "engine/disk/MyPartition.h"
#include "engine/disk/MyPartitionRecords.h"
#include "engine/disk/SourceVolumeLock.h"
#include "engine/disk/StartupFacts.h"
#include "platform/System.h"

namespace {

constexpr int kPageSource = -1;
constexpr int kPageTarget = 0;
constexpr int kPageConfirm = 1;
constexpr int kCopyPartitionCode = 8;
constexpr std::size_t kLabelSkip = 3;
constexpr std::size_t kLabelLimit = 253;

std::string copySizeText(std::uint64_t bytes) {
    std::string text;
    return CMyPartition::FormatSize(text, static_cast<double>(bytes));
}

bool isSectorSizeUsable(int disk) {
    if (disk < 0 || disk >= kDiskSlots) return false;
    return diskengine::usableSectorSize(g_DiskGeometry[disk].bytesPerSector);
}

// The lowest free drive letter from C on, with its colon; empty when none is.
std::string firstFreeLetter() {
    char letters[24] = {};
    g_MyPartition.GetFreeDriveLetters(letters);
    for (char letter : letters)
        if (letter != 0) return std::string(1, letter) + ":";
    return {};
}

}  // namespace

void CDLGCopyPartition::OnClickPartitionList(NMHDR*, LRESULT* result) {
    *result = 0;
    const int row = m_list.GetSelectionMark();
    if (m_nPage == kPageSource) ServeSourceClick(row);
    else if (m_nPage == kPageTarget) ServeTargetClick(row);
}

// A row chosen by the arrow keys is served as a click on it is; the blank
// rows between the disks, which the keys pass on their way, choose nothing
// and ask nothing.
void CDLGCopyPartition::OnItemchangedPartitionList(NMHDR* hdr, LRESULT* result) {
    *result = 0;
    const auto* change = reinterpret_cast<const NMLISTVIEW*>(hdr);
    const bool selected = (change->uNewState & LVIS_SELECTED) != 0 && (change->uOldState & LVIS_SELECTED) == 0;
    if (m_bSelecting || !selected || change->iItem < 0 || m_nPage > kPageTarget) return;
    const OverviewRow* row = g_MyPartition.OverviewRowAt(change->iItem);
    if (row == nullptr || row->diskNumber < 0) {
        EnableNext(false);
        SetMessage("");
    } else if (m_nPage == kPageSource) {
        ServeSourceClick(change->iItem);
    } else {
        ServeTargetClick(change->iItem);
    }
}

void CDLGCopyPartition::ServeSourceClick(int row) {
    CMyPartition::OverviewFields fields;
    fields.disk = -1;
    g_MyPartition.FindOverviewRow(row, fields);
    m_nSourceDisk = fields.disk;
    m_nSourceStart = fields.startSector;
    m_nSourceSectors = fields.sectorCount;
    m_szSourceName = fields.name;
    m_szSourceFs = fields.fileSystemName;
    m_szSourceFsShown = m_Rows->Text(row, 1);
    m_nSourceKind = fields.kind;
    PartitionCopySourceFacts facts;
    facts.disk = fields.disk >= 0 && fields.disk < kDiskSlots ? fields.disk : -1;
    facts.kind = fields.kind;
    facts.gptSupported = g_bGptSupported != 0;
    if (facts.disk >= 0) {
        facts.partitionStyle = g_nPartitionStyle[facts.disk];
        m_nSourceStyle = g_MyPartition.GetDiskStyle(facts.disk);
        g_MyPartition.GetRegionSectorCount(facts.disk, m_nSourceStyle, m_nSourceStart, m_nSourceRegionSectors);
    }
    const PartitionCopyVerdict verdict = JudgePartitionCopySource(facts);
    EnableNext(verdict.next);
    SetMessage(verdict.message);
}

void CDLGCopyPartition::ServeTargetClick(int row) {
    const PartitionCopyTargetFacts facts =
        GatherPartitionCopyTargetFacts(g_MyPartition, row, m_nSourceDisk, m_nSourceSectors);
    m_strTargetStyle = facts.style;
    m_nTargetKind = facts.kind;
    m_nTargetRegionSectors = facts.targetSectors;
    m_nTargetStyle = g_nSelectedDisk >= 0 ? g_MyPartition.GetDiskStyle(g_nSelectedDisk) : 0;
    const PartitionCopyTargetVerdict verdict = JudgePartitionCopyTarget(facts, copySizeText);
    m_nNewPartitionKind = verdict.newKind;
    EnableNext(verdict.next);
    SetMessage(verdict.message);
}

void CDLGCopyPartition::OnButtonNext() {
    SelectRow(1);
    m_list.Invalidate();
    if (m_nPage == kPageSource) {
        m_btnBack.EnableWindow(TRUE);
        EnableNext(false);
        // An extended partition that no copy goes into offers no space: the
        // page says why before any click.
        SetMessage(CopyTargetNotice(g_MyPartition));
        SetGuide(kCopyGuideTarget);
        m_nPage = kPageTarget;
    } else if (m_nPage == kPageTarget) {
        m_btnBack.EnableWindow(TRUE);
        EnableNext(true);
        m_list.ShowWindow(SW_HIDE);
        // The page says what Finish will do, in the room the list leaves.
        PlaceGuide(true);
        SetGuide(PlanSummary().c_str());
        m_btnNext.SetWindowText("Finish");
        m_nPage = kPageConfirm;
        Invalidate();
        // Last: the line that asks for Finish shows once the page is complete.
        SetMessage(kCopyClickFinish);
    } else {
        RunFinish();
    }
}

void CDLGCopyPartition::OnButtonBack() {
    // Nothing chosen on a later page may outlive a step back.
    g_MyPartition.DiscardPendingOperations();
    m_list.Invalidate();
    SelectRow(1);
    SetMessage("");
    if (m_nPage >= kPageConfirm) {
        PlaceGuide(false);
        m_btnNext.SetWindowText("Next");
        SetGuide(kCopyGuideTarget);
        SetMessage(CopyTargetNotice(g_MyPartition));
        EnableNext(false);
        m_btnBack.EnableWindow(TRUE);
        m_nPage = kPageTarget;
    } else if (m_nPage == kPageTarget) {
        SetGuide(kCopyGuideSource);
        EnableNext(false);
        m_btnBack.EnableWindow(FALSE);
        m_nPage = kPageSource;
    }
    const bool wasHidden = !m_list.IsWindowVisible();
    m_list.ShowWindow(SW_SHOW);
    if (wasHidden) m_list.SetFocus();
    Invalidate();
}

std::string CDLGCopyPartition::PlanSummary() const {
    PartitionCopyPlan plan;
    plan.sourceName = m_szSourceName;
    plan.fileSystem = m_szSourceFsShown.empty() ? m_szSourceFs : m_szSourceFsShown;
    if (isSectorSizeUsable(m_nSourceDisk))
        plan.sizeText = copySizeText(m_nSourceSectors * g_DiskGeometry[m_nSourceDisk].bytesPerSector);
    plan.sourceDisk = m_nSourceDisk;
    plan.targetDisk = g_nSelectedDisk;
    plan.targetRegionStart = g_nSelectedStartSector;
    plan.newKind = m_nNewPartitionKind;
    return PartitionCopySummary(plan);
}

bool CDLGCopyPartition::CheckFinishInputs() {
    if (m_nSourceDisk < 0 || static_cast<std::int64_t>(m_nSourceStart) < 0) {
        platform::MessageBoxA(m_hWnd, "Invalid disk ID or disk offset.", "Error", MB_OK | MB_ICONWARNING);
        return false;
    }
    if (!isSectorSizeUsable(m_nSourceDisk) || !isSectorSizeUsable(g_nSelectedDisk)) {
        platform::MessageBoxA(m_hWnd, "Invalid byte per sector.", "Error", MB_OK);
        return false;
    }
    return true;
}

void CDLGCopyPartition::RunFinish() {
    if (!CheckFinishInputs()) return;
    const std::string label =
        m_szSourceName.size() > kLabelSkip ? m_szSourceName.substr(kLabelSkip, kLabelLimit) : std::string();
    const std::string sizeText = copySizeText(m_nSourceSectors * g_DiskGeometry[m_nSourceDisk].bytesPerSector);
    const std::string letter = firstFreeLetter();
    if (platform::MessageBoxA(m_hWnd, "Click 'OK' to copy partition immediately,or click 'Cancel' to cancel.", "NOTE!",
                              MB_OKCANCEL | MB_ICONWARNING | MB_DEFBUTTON2) != IDOK)
        return;
    // A mounted source is held locked for the whole copy, so that nothing
    // changes it half-way; one in use is refused.
    auto sourceLock = std::make_unique<SourceVolumeLock>(DisplayNameLetter(m_szSourceName));
    if (!sourceLock->held()) {
        platform::MessageBoxA(m_hWnd, kSourceVolumeInUse, "Error!", MB_OK | MB_ICONINFORMATION);
        return;
    }
    // Only the copy chosen now runs.
    g_MyPartition.DiscardPendingOperations();
    g_bCopyConfirm = 0;
    g_MyPartition.QueueCopyPartition(m_nSourceDisk, kOperationCopyPartition, label, m_szSourceName, letter,
                                     m_szSourceFs, m_nSourceStart, m_nSourceSectors, g_nSelectedDisk,
                                     g_nSelectedStartSector, m_nSourceSectors, m_nNewPartitionKind, "", m_nSourceKind,
                                     sizeText, &g_bCopyConfirm);
    if (g_bCopyConfirm != 1) {
        platform::MessageBoxA(m_hWnd, "The destination cannot hold the partition.", "Error!",
                              MB_OK | MB_ICONINFORMATION);
        return;
    }
    // The rescan reads the source volume again: it is let go first.
    const auto release = [&sourceLock] { sourceLock.reset(); };
    if (RunQueuedOperation(this, kCopyPartitionCode, "Copy partition finished.", release) == kQueuedRunNotLocked)
        return;
    EndDialog(IDOK);
}
