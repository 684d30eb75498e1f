// The Disk Copy wizard's pages: the rules on a clicked disk, Next and Back,
// the consent radios, and Finish.
#include <cstdlib>
#include <string>

#include "dialogs/DLGCopyDisk.h"
#include "dialogs/DLGCopyDiskTexts.h"
#include "dialogs/DialogLook.h"
#include "dialogs/DiskCopyRules.h"
#include "dialogs/QueuedOperationRun.h"
#include "engine/disk/DiskEngineTables.h"
#include "engine/disk/DiskTable.h"
#include "engine/disk/MyPartition.h"
#include "engine/disk/MyPartitionRecords.h"
#include "engine/disk/StartupFacts.h"
#include "platform/System.h"
#include "res/DataBackupResource.h"

namespace {

// Moves the disk copy wizard through its pages, numbered -1, 0 and 1 in m_nPage. A click or a
// selection change in the list goes to JudgeSource or JudgeTarget by page; each gathers facts
// about the disk, and the verdict on them sets the Next button and the message. The source is kept
// in m_nSourceDisk, the target in the global g_nSelectedDisk, and RunFinish reads both on the last
// page. Page number, list rows and button states have to change together in OnButtonNext and
// OnButtonBack.
constexpr int kDiskCopyOperationCode = 9;
constexpr int kCopyDiskKind = 6;
// Counts a terminating zero too: RunFinish keeps at most 511 characters.
constexpr std::size_t kSizeTextBytes = 512;
constexpr const char* kCopyDone = "Disk copy completed.";

// A negative count becomes 0, so the cast to unsigned cannot turn -1 into an enormous disk.
std::uint64_t CopyDiskSectors(int disk) {
    const std::int64_t count = g_MyPartition.GetDiskSectorCount(disk);
    return count > 0 ? static_cast<std::uint64_t>(count) : 0;
}

std::uint32_t CopyDiskSectorBytes(int disk) {
    return disk >= 0 && disk < kDiskSlots ? g_DiskGeometry[disk].bytesPerSector : 0;
}

}  // namespace

// Row and disk number differ once the source is left out of the list, so the number is read from
// column 1. atoi gives 0 for text without digits: the row must exist, or the answer looks like
// disk 0.
int CDLGCopyDisk::DiskOfRow(int row) const {
    const CString id = m_listDisks.GetItemText(row, 1);
    return std::atoi(static_cast<const char*>(id));
}

void CDLGCopyDisk::SetMessage(const char* text) { SetTransparentText(*this, m_textMessage, text); }

void CDLGCopyDisk::SetGuide(const char* text) {
    m_textGuide.SetWindowText(text);
    CRect r;
    m_textGuide.GetWindowRect(&r);
    ScreenToClient(&r);
    InvalidateRect(&r, TRUE);
}

// The list sends LVN_ITEMCHANGED before SetItemState returns, so m_bMarking has to be up around
// the call to keep OnItemchangedDiskList from judging the row. The selection mark moves as well
// because KeepSelection reads the chosen row from it.
void CDLGCopyDisk::MarkRow(int row) {
    if (row < 0 || row >= m_listDisks.GetItemCount()) return;
    m_bMarking = true;
    m_listDisks.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    m_listDisks.SendMessage(LVM_SETSELECTIONMARK, 0, row);
    m_bMarking = false;
}

// A click beside the rows selects the marked row again: a disk stays chosen.
int CDLGCopyDisk::KeepSelection() {
    CPoint point;
    ::GetCursorPos(&point);
    m_listDisks.ScreenToClient(&point);
    LVHITTESTINFO hit{};
    hit.pt = point;
    const int row = m_listDisks.HitTest(&hit);
    // Is -1 while no row has been marked; MarkRow ignores that value and OnClickDiskList returns
    // on it.
    const int mark = m_listDisks.GetSelectionMark();
    if (row < 0 || (hit.flags & LVHT_ONITEM) == 0) MarkRow(mark);
    return mark;
}

void CDLGCopyDisk::OnClickDiskList(NMHDR*, LRESULT* result) {
    *result = 0;
    const int row = KeepSelection();
    if (row < 0) return;
    if (m_nPage == -1) JudgeSource(row);
    else if (m_nPage == 0) JudgeTarget(row);
}

// A disk chosen by the arrow keys is judged as a click on it is.
void CDLGCopyDisk::OnItemchangedDiskList(NMHDR* header, LRESULT* result) {
    *result = 0;
    const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
    // Only the step into the selected state counts. Going from row 0 to row 1 also reports row 0
    // losing its selection, which must not be judged.
    const bool selected = (change->uNewState & LVIS_SELECTED) != 0 && (change->uOldState & LVIS_SELECTED) == 0;
    if (m_bMarking || !selected || change->iItem < 0 || change->iItem == m_nClickedRow) return;
    if (m_nPage == -1) JudgeSource(change->iItem);
    else if (m_nPage == 0) JudgeTarget(change->iItem);
}

void CDLGCopyDisk::OnDblclkDiskList(NMHDR*, LRESULT* result) {
    *result = 0;
    KeepSelection();
}

void CDLGCopyDisk::JudgeSource(int row) {
    m_nSourceDisk = DiskOfRow(row);
    m_nSourceSectors = CopyDiskSectors(m_nSourceDisk);
    m_nClickedRow = row;
    // One mouse click can arrive twice, as LVN_ITEMCHANGED and then as NM_CLICK; the map is built
    // only for the first.
    if (row != m_nShownRow) {
        BuildDiskMap(m_nSourceDisk, IDC_CD_MAP_AGAIN, true);
        m_nShownRow = row;
    }
    SetMessage("");
    CopySourceFacts facts;
    // The style table is indexed only inside its slots; any other disk number is judged with style
    // 0.
    facts.partitionStyle = m_nSourceDisk >= 0 && m_nSourceDisk < kDiskSlots ? g_nPartitionStyle[m_nSourceDisk] : 0;
    facts.recordStyle = g_MyPartition.GetDiskStyle(m_nSourceDisk);
    facts.gptSupported = g_bGptSupported != 0;
    facts.writable = g_MyPartition.IsBaseDiskWritable(m_nSourceDisk);
    const DiskCopyVerdict verdict = JudgeCopySource(facts);
    m_btnNext.EnableWindow(verdict.next);
    SetMessage(verdict.message);
}

void CDLGCopyDisk::JudgeTarget(int row) {
    const int disk = DiskOfRow(row);
    // OnButtonNext and RunFinish take the target from this global.
    g_nSelectedDisk = disk;
    m_nTargetSectors = CopyDiskSectors(disk);
    m_nClickedRow = row;
    if (row != m_nShownRow) {
        BuildDiskMap(disk, IDC_CD_MAP_AGAIN, true);
        m_nShownRow = row;
    }
    CopyTargetFacts facts;
    facts.disk = disk;
    facts.sourceDisk = m_nSourceDisk;
    facts.systemDisk = g_nSystemDisk;
    facts.programDisk = g_nProgramDisk;
    facts.targetSectors = m_nTargetSectors;
    facts.sourceSectors = m_nSourceSectors;
    // Sector counts compare only at equal sector sizes: 1000 sectors of 4096 bytes hold as much as
    // 8000 of 512. So the rule gets both sizes.
    facts.targetBytesPerSector = CopyDiskSectorBytes(disk);
    facts.sourceBytesPerSector = CopyDiskSectorBytes(m_nSourceDisk);
    facts.writable = g_MyPartition.IsDiskWritable(disk);
    const DiskCopyVerdict verdict = JudgeCopyTarget(facts);
    m_btnNext.EnableWindow(verdict.next);
    SetMessage(verdict.message);
}

// The radios show only on the last page, where the Next button reads Finish, so this choice is
// what unlocks the copy.
void CDLGCopyDisk::OnRadioDeletePartitions() {
    m_radioDelete.SetCheck(BST_CHECKED);
    m_radioKeep.SetCheck(BST_UNCHECKED);
    m_btnNext.EnableWindow(TRUE);
}

void CDLGCopyDisk::OnRadioKeepPartitions() {
    m_radioKeep.SetCheck(BST_CHECKED);
    m_radioDelete.SetCheck(BST_UNCHECKED);
    m_btnNext.EnableWindow(FALSE);
}

void CDLGCopyDisk::ShowDiskPage(bool show) {
    const int command = show ? SW_SHOW : SW_HIDE;
    m_listDisks.ShowWindow(command);
    if (m_map.GetSafeHwnd()) m_map.ShowWindow(command);
    m_radioDelete.ShowWindow(show ? SW_HIDE : SW_SHOW);
    m_radioKeep.ShowWindow(show ? SW_HIDE : SW_SHOW);
}

void CDLGCopyDisk::OnButtonNext() {
    // Matches no row, so the first disk judged on the new page gets its map even if it sits in the
    // row shown last.
    m_nShownRow = -1;
    m_listDisks.Invalidate();
    MarkRow(0);
    // MarkRow judges nothing, so on the target page Next stays disabled until a disk is picked and
    // its verdict allows it.
    m_btnNext.EnableWindow(FALSE);
    m_btnBack.EnableWindow(TRUE);
    if (m_nPage == -1) {
        // The source is no target of its own: only the other disks are offered.
        ListDisks(m_nSourceDisk);
        MarkRow(0);
        ShowDiskPage(true);
        SetGuide(kTargetGuide);
        SetMessage("");
        // The copy spans the whole source disk; RunFinish uses this count for the size text and
        // for the queued operation.
        m_nCopySectors = CopyDiskSectors(m_nSourceDisk);
        m_nPage = 0;
        return;
    }
    if (m_nPage == 0) {
        ShowDiskPage(false);
        m_radioKeep.SetCheck(BST_CHECKED);
        m_radioDelete.SetCheck(BST_UNCHECKED);
        m_textGuide.MoveWindow(&m_rcConfirm);
        // A target without partitions has none to delete: nothing to consent to.
        const bool blank = g_MyPartition.GetDiskPartitionCount(g_nSelectedDisk) == 0;
        // ShowDiskPage(false) has just shown both radios, so they are hidden again here. Their
        // being hidden is also what re-enables Finish at the end of this method.
        if (blank) {
            m_radioDelete.ShowWindow(SW_HIDE);
            m_radioKeep.ShowWindow(SW_HIDE);
        }
        SetGuide(blank ? kBlankTargetGuide : kConsentGuide);
        m_btnNext.EnableWindow(blank ? TRUE : FALSE);
        SetMessage("");
        m_btnNext.SetWindowText("Finish");
        m_nPage = 1;
        Invalidate();
        return;
    }
    RunFinish();
    // Without radios to click, Finish stays pressable after a refused question.
    if (m_radioDelete.IsWindowVisible() == FALSE) m_btnNext.EnableWindow(TRUE);
}

void CDLGCopyDisk::OnButtonBack() {
    // Nothing queued for the target left behind may run later.
    g_MyPartition.DiscardPendingOperations();
    m_listDisks.Invalidate();
    MarkRow(0);
    m_radioDelete.ShowWindow(SW_HIDE);
    m_radioKeep.ShowWindow(SW_HIDE);
    m_btnNext.EnableWindow(FALSE);
    m_textGuide.MoveWindow(&m_rcGuide);
    m_btnNext.SetWindowText("Next");
    SetMessage("");
    ShowDiskPage(true);
    if (m_nPage >= 1) {
        m_btnBack.EnableWindow(TRUE);
        SetGuide(kTargetGuide);
        m_nPage = 0;
    } else if (m_nPage == 0) {
        // Only this step needs other rows: the source must be offered again. Coming back from page
        // 1, the list still holds the targets.
        ListDisks(-1);
        MarkRow(0);
        m_btnBack.EnableWindow(FALSE);
        SetGuide(kSourceGuide);
        m_nPage = -1;
    }
    Invalidate();
}

void CDLGCopyDisk::RunFinish() {
    std::string size;
    // Multiplied as double, so a huge sector count cannot wrap around 64 bits; 1000 sectors of 512
    // bytes give 512000.
    CMyPartition::FormatSize(size, static_cast<double>(m_nCopySectors) * CopyDiskSectorBytes(m_nSourceDisk));
    m_strSourceSize = size.substr(0, kSizeTextBytes - 1);
    // Cleared before QueueCopyDisk receives its address; if it is still 0 afterwards, nothing is
    // run and the wizard stays open.
    g_bCopyConfirm = 0;
    // A disk copied onto itself would be overwritten by its own sectors as
    // they are read.
    if (g_nSelectedDisk == m_nSourceDisk) {
        platform::MessageBoxA(m_hWnd, "Cannot select the source disk.", "Error", MB_OK);
        return;
    }
    if (!diskengine::usableSectorSize(CopyDiskSectorBytes(m_nSourceDisk)) ||
        !diskengine::usableSectorSize(CopyDiskSectorBytes(g_nSelectedDisk))) {
        platform::MessageBoxA(m_hWnd, "Invalid byte per sector.", "Error", MB_OK);
        return;
    }
    // Cancel is the default button, so a stray Enter does not start overwriting the target.
    if (platform::MessageBoxA(m_hWnd, "Click 'OK' to copy disk immediately,or click 'Cancel' to cancel.", "NOTE!",
                              MB_OKCANCEL | MB_ICONWARNING | MB_DEFBUTTON2) != IDOK)
        return;
    // Only this copy may run: whatever an earlier Finish left is let go.
    g_MyPartition.DiscardPendingOperations();
    g_MyPartition.QueueCopyDisk(m_nSourceDisk, g_nSelectedDisk, kCopyDiskKind, m_nCopySectors, m_strSourceSize,
                                &g_bCopyConfirm);
    if (g_bCopyConfirm == 0) return;
    // A run that got no lock leaves the wizard open for another try; every other result closes it
    // with IDOK.
    if (RunQueuedOperation(this, kDiskCopyOperationCode, kCopyDone) == kQueuedRunNotLocked) return;
    EndDialog(IDOK);
}
