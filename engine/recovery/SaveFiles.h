// Save Files: the workers that copy the ticked files of a result tree into
// the folder the user chose, rebuilding the folders that lead to each file.
// Three kinds (NTFS, FAT, carved) share one frame; the seven thread
// procedures are the entry points the starters of CFileRecovery use.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "engine/common/ProgressState.h"
#include "engine/recovery/FatScanTypes.h"
#include "engine/recovery/NtfsScanTypes.h"
#include "engine/recovery/ResultNodes.h"

// How many failed files the report names.
inline constexpr std::size_t kReportedFailures = 5;

// What a save did, for the window to show when it ends.
struct SaveReport {
    bool finished = false;      // the worker ran to its end (or obeyed a stop)
    bool stopped = false;       // the user stopped it
    std::uint64_t ticked = 0;   // files ticked when the save began
    std::uint64_t reached = 0;  // ticked files the save came to
    std::uint64_t saved = 0;    // files written whole
    std::uint64_t partial = 0;  // files kept with what could be read of them
    std::uint64_t failed = 0;   // files not written (nothing of them is left)
    std::uint64_t bytesWritten = 0;
    bool targetFull = false;  // the target ran out of room: the save stopped there
    bool targetGone = false;  // the target folder vanished: the save stopped there
    std::uint64_t left = 0;   // ticked files a save that ended early never reached
    // How the written files were put on the target's medium: with one flush
    // of its volume at the end, or each file as it was written, where the
    // volume cannot be opened for a flush (a share, a volume mounted in a
    // folder without the rights to it, Wine's drives).
    enum class Flush { None, Volume, EachFile };
    Flush flushed = Flush::None;
    // The error of a flush that failed (0: none did).
    std::uint32_t flushError = 0;
    // A written file the target took no flush of at all: it may still be in
    // the system's cache only.
    bool mayBeCached = false;
    // "path: why", the path inside the saved folder; the first kReportedFailures.
    std::vector<std::string> reasons;

    // Every ticked file written whole.
    bool successful() const {
        return finished && !stopped && failed == 0 && partial == 0 && flushError == 0 && !mayBeCached;
    }
    // "Successful." or a summary with the first reasons.
    std::string summary() const;
};

// The report of the latest save, written by its worker, read by the window.
class SaveReportBox {
public:
    void set(const SaveReport& report);
    SaveReport get() const;

private:
    mutable std::mutex mutex_;
    SaveReport report_;
};

// What one save works on: its own copy of everything it reads.
template <typename Node>
struct SaveFilesParams {
    SharedText* currentFile = nullptr;  // the name of the file being saved
    std::string targetFolder;           // as the user chose it (UTF-8)
    std::string devicePath;
    std::uint64_t startOffset = 0;  // the file system's first byte on the device
    std::atomic<std::uint64_t>* progress = nullptr;
    std::atomic<bool>* busy = nullptr;
    Node* root = nullptr;
    SaveReportBox* report = nullptr;
    std::uint64_t spaceLimit = UINT64_MAX;  // the free space the window found on the target
};

struct NtfsSaveParams : SaveFilesParams<NtfsTreeNode> {
    NtfsBootFields boot;
    MftRunList mftRuns;
};

struct FatSaveParams : SaveFilesParams<FatTreeNode> {
    FatBootFields boot;
};

using CarvedSaveParams = SaveFilesParams<CarvedFileNode>;

// The workers. Each ends by clearing the busy flag, after its report is set.
void SaveNtfsFilesFastScanThreadProc(NtfsSaveParams* params);
void SaveNtfsFilesFullScanThreadProc(NtfsSaveParams* params);
void SaveFat32FilesFastScanThreadProc(FatSaveParams* params);
void SaveFat32FilesFullScanThreadProc(FatSaveParams* params);
void SaveFat16FilesFastScanThreadProc(FatSaveParams* params);
void SaveFat16FilesFullScanThreadProc(FatSaveParams* params);
void SaveCarvedFilesThreadProc(CarvedSaveParams* params);
