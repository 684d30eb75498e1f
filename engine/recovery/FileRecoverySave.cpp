// The starters of Save Files.
#include <utility>

#include "engine/common/WorkerStart.h"
#include "engine/recovery/FileRecovery.h"

// Prepares the parameters of a save and starts its worker thread. A public starter chooses the
// worker routine and the start offset, FillSaveParams sets the fields common to NTFS, FAT and
// carved saves, the tree root and file system data are added, and StartWorker comes last. The
// parameters are members of CFileRecovery and the worker holds a pointer to them. So the object
// must outlive the worker, and a second save of the same kind must not begin until the first has
// ended.
template <typename Params>
void CFileRecovery::FillSaveParams(Params& params, std::string_view targetFolder, SharedText* currentFile,
                                   std::atomic<std::uint64_t>* progress, std::atomic<bool>* busy, std::uint64_t start) {
    params.currentFile = currentFile;
    // Copied, because the worker may still need the path after the caller's text is gone.
    params.targetFolder = std::string(targetFolder);
    params.devicePath = m_szDevicePath;
    params.startOffset = start;
    params.progress = progress;
    params.busy = busy;
    params.report = &m_SaveReport;
    // The limit holds for one save: it is taken and the member goes back to UINT64_MAX in the same
    // step, so a later save without a new limit does not inherit this one.
    params.spaceLimit = std::exchange(m_nSaveSpaceLimit, UINT64_MAX);
    // Emptied before the worker starts; done later, it could wipe out what the new save has
    // already reported.
    m_SaveReport.set({});
}

void CFileRecovery::StartSaveNtfs(bool fullScan, std::string_view targetFolder, SharedText* currentFile,
                                  std::atomic<std::uint64_t>* progress, std::atomic<bool>* busy) {
    FillSaveParams(m_NtfsSave, targetFolder, currentFile, progress, busy, fullScan ? m_nStartOffset : 0);
    // The tree is shared with the worker, not copied, so it must not be rebuilt or freed while the
    // save runs.
    m_NtfsSave.root = m_pNtfsRoot.get();
    m_NtfsSave.boot = m_NtfsBoot;
    // The boot fields and the run list are copies, so the save goes on with these values even if
    // the members change.
    m_NtfsSave.mftRuns = m_MftRuns;
    NtfsSaveParams* params = &m_NtfsSave;
    // The start offset above and the worker here both follow `fullScan`, which keeps the two in
    // step.
    auto worker = fullScan ? SaveNtfsFilesFullScanThreadProc : SaveNtfsFilesFastScanThreadProc;
    StartWorker([worker, params] { worker(params); }, busy);
}

// `worker` and `fullScan` are passed separately and have to agree: a full-scan worker started with
// `fullScan` false would be given 0 as the volume's start.
void CFileRecovery::StartSaveFat(void (*worker)(FatSaveParams*), bool fullScan, std::string_view targetFolder,
                                 SharedText* currentFile, std::atomic<std::uint64_t>* progress,
                                 std::atomic<bool>* busy) {
    FillSaveParams(m_FatSave, targetFolder, currentFile, progress, busy, fullScan ? m_nStartOffset : 0);
    m_FatSave.root = m_pFatRoot.get();
    m_FatSave.boot = m_FatBoot;
    FatSaveParams* params = &m_FatSave;
    // Both pointers are captured by value, since this method's locals are gone while the worker
    // still runs. All of m_FatSave must be filled before this line, as the worker may read it at
    // once.
    StartWorker([worker, params] { worker(params); }, busy);
}

void CFileRecovery::StartSaveNtfsFilesFastScan(std::string_view targetFolder, SharedText* currentFile,
                                               std::atomic<std::uint64_t>* progress, std::atomic<bool>* busy) {
    StartSaveNtfs(false, targetFolder, currentFile, progress, busy);
}

void CFileRecovery::StartSaveNtfsFilesFullScan(std::string_view targetFolder, SharedText* currentFile,
                                               std::atomic<std::uint64_t>* progress, std::atomic<bool>* busy) {
    StartSaveNtfs(true, targetFolder, currentFile, progress, busy);
}

void CFileRecovery::StartSaveFat32FilesFastScan(std::string_view targetFolder, SharedText* currentFile,
                                                std::atomic<std::uint64_t>* progress, std::atomic<bool>* busy) {
    StartSaveFat(SaveFat32FilesFastScanThreadProc, false, targetFolder, currentFile, progress, busy);
}

// Takes the volume's start from m_nStartOffset, which must still be that of the scan that built
// the tree and m_FatBoot.
void CFileRecovery::StartSaveFat32FilesFullScan(std::string_view targetFolder, SharedText* currentFile,
                                                std::atomic<std::uint64_t>* progress, std::atomic<bool>* busy) {
    StartSaveFat(SaveFat32FilesFullScanThreadProc, true, targetFolder, currentFile, progress, busy);
}

void CFileRecovery::StartSaveFat16FilesFastScan(std::string_view targetFolder, SharedText* currentFile,
                                                std::atomic<std::uint64_t>* progress, std::atomic<bool>* busy) {
    StartSaveFat(SaveFat16FilesFastScanThreadProc, false, targetFolder, currentFile, progress, busy);
}

void CFileRecovery::StartSaveFat16FilesFullScan(std::string_view targetFolder, SharedText* currentFile,
                                                std::atomic<std::uint64_t>* progress, std::atomic<bool>* busy) {
    StartSaveFat(SaveFat16FilesFullScanThreadProc, true, targetFolder, currentFile, progress, busy);
}

void CFileRecovery::StartSaveCarvedFiles(std::string_view targetFolder, SharedText* currentFile,
                                         std::atomic<std::uint64_t>* progress, std::atomic<bool>* busy) {
    // A carved save takes no boot fields and no volume start, so the offset is 0 whatever
    // m_nStartOffset holds.
    FillSaveParams(m_CarvedSave, targetFolder, currentFile, progress, busy, 0);
    m_CarvedSave.root = m_pCarvedRoot.get();
    CarvedSaveParams* params = &m_CarvedSave;
    StartWorker([params] { SaveCarvedFilesThreadProc(params); }, busy);
}

// Looks at the scanned device and the target folder together. It starts no worker and, being
// const, leaves the save parameters alone, so it can be asked before a save.
TargetPlace CFileRecovery::FindSaveTargetPlace(std::string_view targetFolder) const {
    return FindTargetPlace(m_szDevicePath, targetFolder);
}
