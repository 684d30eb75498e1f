/*
 * Locates a list of files batch by batch, sorting the record reads of each batch by device offset,
 * and hands the results back in list order. expect sets the list, locate steps through it and
 * starts the next batch when the current one is used up, and folderName answers from the names
 * gathered on the way. Both read the record directly for a node that was not prepared, through the
 * same block cache.
 */
#include "engine/recovery/NtfsSaveLocator.h"

#include <algorithm>
#include <numeric>

#include "engine/recovery/MftRuns.h"

NtfsSaveLocator::NtfsSaveLocator(ByteSource& device, const NtfsSaveParams& params)
    : params_(params), records_(device) {}

void NtfsSaveLocator::expect(std::vector<const NtfsTreeNode*> files) {
    files_ = std::move(files);
    next_ = batchFirst_ = batchEnd_ = 0;
    located_.clear();
}

std::uint64_t NtfsSaveLocator::recordOffset(const NtfsTreeNode& node) const {
    // A record without a known offset sorts behind the others, but its job still runs.
    return MftRecordOffset(params_.mftRuns, params_.boot, node.recordNumber).value_or(UINT64_MAX);
}

RecoveredFileData NtfsSaveLocator::readFile(const NtfsTreeNode& file) {
    return LocateNtfsFile(records_, params_.startOffset, params_.mftRuns, params_.boot, file.recordNumber, file.size);
}

std::u16string NtfsSaveLocator::readName(const NtfsTreeNode& folder) {
    return ReadNtfsLongName(records_, params_.startOffset, params_.mftRuns, params_.boot, folder.recordNumber);
}

// Every file of the batch and every folder above them whose name is not
// known yet, read in record order.
void NtfsSaveLocator::locateBatchAt(std::size_t first) {
    batchFirst_ = first;
    batchEnd_ = std::min(files_.size(), first + kBatchFiles);
    located_.assign(batchEnd_ - batchFirst_, RecoveredFileData{});
    struct Job {
        std::uint64_t offset;
        const NtfsTreeNode* node;
        std::size_t slot;  // into located_, or SIZE_MAX for a folder
    };
    std::vector<Job> jobs;
    for (std::size_t i = batchFirst_; i < batchEnd_; ++i) {
        jobs.push_back({recordOffset(*files_[i]), files_[i], i - batchFirst_});
        // The walk stops below the node that has no parent. try_emplace succeeds once per folder,
        // so a folder shared by many files is queued a single time, over later batches too.
        for (const NtfsTreeNode* up = files_[i]->parent; up && up->parent; up = up->parent)
            if (up->attribute == kAttrFolder && folderNames_.try_emplace(up).second)
                jobs.push_back({recordOffset(*up), up, SIZE_MAX});
    }
    std::stable_sort(jobs.begin(), jobs.end(), [](const Job& a, const Job& b) { return a.offset < b.offset; });
    for (const Job& job : jobs) {
        if (job.slot == SIZE_MAX) {
            folderNames_[job.node] = readName(*job.node);
        } else {
            located_[job.slot] = readFile(*job.node);
        }
    }
}

RecoveredFileData NtfsSaveLocator::locate(const NtfsTreeNode& file) {
    // A file asked for out of turn leaves next_ where it is, so the expected one can still be
    // served afterwards.
    if (next_ >= files_.size() || files_[next_] != &file) return readFile(file);
    if (next_ >= batchEnd_) locateBatchAt(next_);
    // The location is moved out, so each slot is handed over once. With next_ and batchFirst_ both
    // 16384, slot 0 is served and next_ becomes 16385.
    return std::move(located_[next_++ - batchFirst_]);
}

std::u16string NtfsSaveLocator::folderName(const NtfsTreeNode& folder) {
    if (const auto known = folderNames_.find(&folder); known != folderNames_.end()) return known->second;
    return readName(folder);
}
