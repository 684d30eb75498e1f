// The frame that every saver shares, and the three kinds of saved file.
#include "engine/recovery/SaveFiles.h"

#include <algorithm>
#include <new>
#include <vector>

#include "engine/common/ByteSource.h"
#include "engine/common/NumberText.h"
#include "engine/common/WorkerStart.h"
#include "engine/recovery/NodeStack.h"
#include "engine/recovery/NtfsSaveLocator.h"
#include "engine/recovery/RecoveredFileCopy.h"
#include "engine/recovery/RecoveredFileData.h"
#include "engine/recovery/SaveOutputTree.h"
#include "platform/Files.h"
#include "platform/System.h"

namespace {

constexpr char kNoMemoryText[] = "Not enough memorys,please close some programs and try again.";

// One save of one kind: walks the kind's files, copies each ticked one.
template <typename Kind>
class Saver {
public:
    using Node = typename Kind::Node;

    Saver(Kind& kind, SaveFilesParams<Node>& params) : kind_(kind), params_(params), output_(params.targetFolder) {}

    SaveReport run() {
        // Counted before the first file: a save that ends early is measured
        // against all that was ticked, not against what it reached.
        report_.ticked = kind_.filesToSave();
        // Known before the first file is closed: where the volume cannot be
        // had, each file is flushed as it is written.
        if (report_.ticked > 0) volume_ = platform::OpenVolumeFlush(output_.root());
        // A stop before the first file is obeyed even when there is none.
        if (g_bStopRequested.load()) stop();
        else kind_.walkFilesToSave([this](Node* node) { return visit(node); });
        // What was written is on the medium before the save says how it went.
        if (report_.reached > 0 && !report_.targetGone) flushTarget();
        report_.finished = true;
        if (report_.stopped || report_.targetFull || report_.targetGone)
            report_.left = report_.ticked - std::min(report_.reached, report_.ticked);
        // A stop that came once the last ticked file was written cost
        // nothing: the save is whole, and says so.
        if (report_.stopped && report_.ticked > 0 && report_.left == 0 && !stopCutFile_) report_.stopped = false;
        return report_;
    }

private:
    bool visit(Node* node) {
        if (g_bStopRequested.load()) return stop();
        clock_.updateElapsed();
        save(*node);
        return !report_.stopped && !report_.targetFull && !report_.targetGone;
    }

    // A target without room, or one that is gone, fails every later file the
    // same way: the save ends at the first such failure, with one report.
    void noteTargetTrouble(std::uint32_t error) {
        if (IsTargetFullError(error)) report_.targetFull = true;
        if (!platform::IsFolder(output_.root())) report_.targetGone = true;
    }

    // One flush of the target's volume for the whole save, as cp and a sync
    // would: what the save wrote is on the medium, or the report says it may
    // not be. Without the volume, each file was flushed already.
    void flushTarget() {
        if (!volume_.valid()) {
            report_.flushed = SaveReport::Flush::EachFile;
            return;
        }
        report_.flushed = SaveReport::Flush::Volume;
        if (!volume_.flush()) noteFlushFailure(platform::GetLastError());
    }

    void flushFile(const platform::OutputFile& file) {
        if (!platform::FlushOutputFile(file)) noteFlushFailure(platform::GetLastError());
    }

    void noteFlushFailure(std::uint32_t error) {
        if (error == platform::kErrorInvalidFunction || error == platform::kErrorNotSupported) {
            report_.mayBeCached = true;
        } else if (report_.flushError == 0) {
            report_.flushError = error ? error : platform::kErrorIoDevice;
        }
    }

    bool stop() {
        g_bStopRequested.store(false);
        report_.stopped = true;
        return false;
    }

    void save(Node& node) {
        ++report_.reached;
        if (params_.currentFile) params_.currentFile->set(node.name);
        fileSize_ = node.size;
        fileWritten_ = 0;
        const RecoveredFileData data = kind_.locate(node);
        const std::vector<SaveOutputTree::Folder> folders = FoldersOf(node);
        const std::string name = kind_.cleanName(node, data);
        if (data.available() == 0 && !data.failure.empty()) return fail(output_.shownPath(folders, name), data.failure);
        std::string failure;
        const std::string folder = output_.folderFor(folders, failure);
        if (!failure.empty()) return failOnTarget(platform::GetLastError(), output_.shownPath(folders, name), failure);
        std::string path;
        platform::OutputFile file = output_.createFile(folder, name, path, failure);
        if (!file.valid()) return failOnTarget(platform::GetLastError(), output_.shownPath(folders, name), failure);
        const CopyOutcome outcome = copier_.copy(kind_.device(), data, file, watch());
        report_.bytesWritten += outcome.written;
        if (outcome.targetFull) report_.targetFull = true;
        // A file that stays is on the medium before it is closed (one that
        // endIncomplete removes takes no flush).
        const bool stays = !outcome.stopped && !outcome.writeFailed && (outcome.whole() || outcome.written > 0);
        if (!volume_.valid() && stays) flushFile(file);
        const bool closed = file.close();
        if (outcome.stopped) stop();
        if (!outcome.whole()) return endIncomplete(path, outcome);
        if (!closed) return fail(output_.relativePath(path), DescribeWriteError(platform::GetLastError()));
        ++report_.saved;
    }

    // A file the copy did not finish. What could be read of it stays, as a
    // file saved in part; a file the user stopped, one the target refused
    // to take, and one of which nothing could be read are removed.
    void endIncomplete(const std::string& path, const CopyOutcome& outcome) {
        const std::string shown = output_.relativePath(path);
        if (outcome.stopped) {
            stopCutFile_ = true;
            platform::DeleteOutputFile(path);
            return fail(shown, "the save was stopped while it was written; the part written is removed");
        }
        if (outcome.writeFailed || outcome.written == 0) {
            platform::DeleteOutputFile(path);
            return fail(shown, outcome.failure + "; the file is removed");
        }
        ++report_.partial;
        addReason(shown + ": saved in part, " + outcome.failure);
    }

    // `error` is the system's answer to the failed folder or file creation,
    // read before anything else could change it.
    void failOnTarget(std::uint32_t error, const std::string& shownPath, const std::string& why) {
        noteTargetTrouble(error);
        fail(shownPath, why);
    }

    // A folder already made needs no name: working one out may read its record.
    std::vector<SaveOutputTree::Folder> FoldersOf(const Node& node) {
        std::vector<SaveOutputTree::Folder> folders;
        for (const Node* up = node.parent; up && up->parent; up = up->parent)
            folders.insert(folders.begin(), {up, output_.made(up) ? std::string() : kind_.cleanFolderName(*up)});
        return folders;
    }

    CopyWatch watch() {
        CopyWatch watch;
        watch.stop = &g_bStopRequested;
        watch.room = params_.spaceLimit > report_.bytesWritten ? params_.spaceLimit - report_.bytesWritten : 0;
        watch.written = [this](std::uint64_t bytes) {
            const std::uint64_t done = params_.progress ? params_.progress->fetch_add(bytes) + bytes : 0;
            showFileProgress(bytes);
            clock_.update(g_nProgressTotal.load(), done);
        };
        return watch;
    }

    // The current bar follows the file being written. The last file's bar
    // stays full until the next one has written something: most files take
    // less than one look of the progress dialog, and a bar reset at every
    // file's start would be seen empty nearly all the time.
    void showFileProgress(std::uint64_t bytes) {
        if (fileWritten_ == 0) {
            g_nProgressDone.store(0);
            g_nProgressRange.store(fileSize_);
        }
        fileWritten_ += bytes;
        g_nProgressDone.store(fileWritten_);
    }

    void fail(const std::string& shownPath, const std::string& why) {
        ++report_.failed;
        addReason(shownPath + ": " + why);
    }

    void addReason(const std::string& reason) {
        if (report_.reasons.size() < kReportedFailures) report_.reasons.push_back(reason);
    }

    Kind& kind_;
    SaveFilesParams<Node>& params_;
    SaveOutputTree output_;
    RecoveredFileCopier copier_;
    platform::VolumeFlush volume_;  // the target's volume, where it takes a flush
    StepClock clock_;
    SaveReport report_;
    std::uint64_t fileSize_ = 0;
    std::uint64_t fileWritten_ = 0;
    bool stopCutFile_ = false;  // the stop came half way through a file, which was removed
};

// What every kind keeps: the device, opened once for the whole save, and the
// files to save, listed once in the kind's order: their count is the save's
// measure, and the save goes along the same list.
template <typename NodeType>
class KindBase {
public:
    using Node = NodeType;
    explicit KindBase(const std::string& devicePath) : device_(devicePath) {}
    ByteSource& device() { return device_; }

    // `visit` returns false to stop.
    template <typename Visit>
    void walkFilesToSave(Visit&& visit) {
        for (Node* file : files_)
            if (!visit(file)) return;
    }
    std::uint64_t filesToSave() const { return files_.size(); }

protected:
    // Lists the nodes of the kind's walk that it saves; for its constructor.
    template <typename Kind>
    void listFilesToSave(Kind& kind) {
        kind.walk([&](Node* node) {
            if (kind.isFileToSave(*node)) files_.push_back(node);
            return true;
        });
    }
    const std::vector<Node*>& files() const { return files_; }

    // The failure of every file when the device could not be opened.
    RecoveredFileData unreadable(std::uint64_t size) const {
        RecoveredFileData data;
        data.size = size;
        data.failure = "the device cannot be opened";
        return data;
    }
    bool opened() const { return device_.valid(); }

private:
    DeviceByteSource device_;
    std::vector<Node*> files_;
};

class NtfsKind : public KindBase<NtfsTreeNode> {
public:
    // The locator reads the listed files' records in batches.
    explicit NtfsKind(NtfsSaveParams& params) : KindBase(params.devicePath), params_(params), locator_(device(), params) {
        listFilesToSave(*this);
        locator_.expect(std::vector<const Node*>(files().begin(), files().end()));
    }

    template <typename Visit>
    void walk(Visit&& visit) {
        WalkTree(params_.root, visit);
    }
    bool isFileToSave(const Node& node) const { return node.attribute == kAttrFile && node.checked; }
    RecoveredFileData locate(const Node& node) {
        if (!opened()) return unreadable(node.size);
        return locator_.locate(node);
    }
    std::string cleanName(const Node& node, const RecoveredFileData& data) const {
        return CleanFileName(SameEntry(node, data.longName) ? data.longName : platform::AnsiToUtf16(node.name));
    }
    std::string cleanFolderName(const Node& folder) {
        if (folder.attribute != kAttrFolder || !opened()) return CleanAnsiFileName(folder.name);
        const std::u16string longName = locator_.folderName(folder);
        return CleanFileName(SameEntry(folder, longName) ? longName : platform::AnsiToUtf16(folder.name));
    }

private:
    // The record's own name stands for the node only when it is the name the
    // scan listed (a synthetic folder or a reused record names something else).
    static bool SameEntry(const Node& node, const std::u16string& longName) {
        return !longName.empty() && platform::Utf16ToAnsi(longName) == node.name;
    }

    NtfsSaveParams& params_;
    NtfsSaveLocator locator_;
};

class FatKind : public KindBase<FatTreeNode> {
public:
    explicit FatKind(FatSaveParams& params) : KindBase(params.devicePath), params_(params) { listFilesToSave(*this); }

    template <typename Visit>
    void walk(Visit&& visit) {
        WalkTree(params_.root, visit);
    }
    bool isFileToSave(const Node& node) const { return node.attribute == kAttrFile && node.checked; }
    RecoveredFileData locate(const Node& node) {
        if (params_.currentFile) params_.currentFile->set("Getting all cluster link of the file ...");
        if (!opened()) return unreadable(node.size);
        RecoveredFileData data =
            LocateFatFile(device(), params_.startOffset, params_.boot, node.firstCluster, node.size, node.deleted);
        if (params_.currentFile) params_.currentFile->set(node.name);
        return data;
    }
    // The name's own letters where the shown one lacks some.
    std::string cleanName(const Node& node, const RecoveredFileData&) const { return cleanFolderName(node); }
    std::string cleanFolderName(const Node& folder) const {
        return folder.wideName.empty() ? CleanAnsiFileName(folder.name) : CleanFileName(folder.wideName);
    }

private:
    FatSaveParams& params_;
};

class CarvedKind : public KindBase<CarvedFileNode> {
public:
    explicit CarvedKind(CarvedSaveParams& params) : KindBase(params.devicePath), params_(params) {
        listFilesToSave(*this);
    }

    // Two levels: the type folders below "Recovered Files", then their files.
    template <typename Visit>
    void walk(Visit&& visit) {
        const Node* recovered = params_.root ? params_.root->firstChild : nullptr;
        if (!recovered) return;
        for (Node* folder = recovered->firstChild; folder; folder = folder->next)
            for (Node* file = folder->firstChild; file; file = file->next)
                if (!visit(file)) return;
    }
    bool isFileToSave(const Node& node) const { return node.checked != 0; }
    RecoveredFileData locate(const Node& node) {
        if (!opened()) return unreadable(node.size);
        return LocateCarvedFile(node.location, node.size);
    }
    std::string cleanName(const Node& node, const RecoveredFileData&) const { return CleanAnsiFileName(node.name); }
    std::string cleanFolderName(const Node& folder) const { return CleanAnsiFileName(folder.name); }

private:
    CarvedSaveParams& params_;
};

// The worker frame: the save, its report, then the busy flag, in that order,
// so a window that sees the flag clear finds the report in place.
template <typename Kind, typename Params>
void RunSaveWorker(Params* params) {
    SaveReport report;
    try {
        Kind kind(*params);
        Saver<Kind> saver(kind, *params);
        report = saver.run();
    } catch (const std::bad_alloc&) {
        platform::MessageBoxA(nullptr, kNoMemoryText, "", platform::kMbIconExclamation);
        report.reasons.push_back("not enough memory");
    }
    if (params->report) params->report->set(report);
    if (params->busy) params->busy->store(false);
}

}  // namespace

namespace {

std::string Count(std::uint64_t n) { return FormatWithThousands(static_cast<long long>(n)); }

std::string TargetTroubleText(const SaveReport& report) {
    std::string text;
    if (report.targetGone) {
        text = " The folder for the recovered files is gone, so the save stopped";
    } else if (report.targetFull) {
        text = " The target disk is full, so the save stopped";
    } else {
        return text;
    }
    if (report.left) text += ": " + Count(report.left) + " more ticked files were not saved";
    return text + ".";
}

}  // namespace

std::string SaveReport::summary() const {
    if (successful()) return "Successful.";
    std::string text;
    if (!finished) {
        text = "The save could not run.";
    } else {
        text = Count(saved) + " of " + Count(ticked) + " files saved";
        if (partial > 0) text += ", " + Count(partial) + " saved in part";
        if (failed > 0) text += ", " + Count(failed) + " failed";
        if (stopped) text += "; the save was stopped";
        text += "." + TargetTroubleText(*this);
    }
    if (flushError)
        text +=
            " The target disk did not confirm that the saved files are on it (" + DescribeWriteError(flushError) + ").";
    else if (mayBeCached)
        text += " The saved files may still be in the system's cache, not yet on the target disk: it takes no flush.";
    for (const std::string& reason : reasons) text += "\n" + reason;
    if (failed + partial > reasons.size()) text += "\n...";
    return text;
}

void SaveReportBox::set(const SaveReport& report) {
    std::lock_guard lock(mutex_);
    report_ = report;
}

SaveReport SaveReportBox::get() const {
    std::lock_guard lock(mutex_);
    return report_;
}

void SaveNtfsFilesFastScanThreadProc(NtfsSaveParams* params) { RunSaveWorker<NtfsKind>(params); }
void SaveNtfsFilesFullScanThreadProc(NtfsSaveParams* params) { RunSaveWorker<NtfsKind>(params); }
void SaveFat32FilesFastScanThreadProc(FatSaveParams* params) { RunSaveWorker<FatKind>(params); }
void SaveFat32FilesFullScanThreadProc(FatSaveParams* params) { RunSaveWorker<FatKind>(params); }
void SaveFat16FilesFastScanThreadProc(FatSaveParams* params) { RunSaveWorker<FatKind>(params); }
void SaveFat16FilesFullScanThreadProc(FatSaveParams* params) { RunSaveWorker<FatKind>(params); }
void SaveCarvedFilesThreadProc(CarvedSaveParams* params) { RunSaveWorker<CarvedKind>(params); }
