// Where the files of an NTFS save lie, worked out ahead of the copying: the
// ticked files are located a batch at a time in the order of their MFT
// records, with the long names of their folders, so that each block of
// records is read once per batch however the files lie in the tree. The
// save still writes its files in the order of the tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/common/BlockCacheSource.h"
#include "engine/recovery/RecoveredFileData.h"
#include "engine/recovery/SaveFiles.h"

class NtfsSaveLocator {
public:
    // Files located at once; a save of more goes in several batches.
    static constexpr std::size_t kBatchFiles = 16384;

    NtfsSaveLocator(ByteSource& device, const NtfsSaveParams& params);

    // The files the save will ask for, in the order it will ask.
    void expect(std::vector<const NtfsTreeNode*> files);
    // The file's location; read on the spot when it was not expected.
    RecoveredFileData locate(const NtfsTreeNode& file);
    // The long name a folder's own record holds (empty when it has none).
    std::u16string folderName(const NtfsTreeNode& folder);

private:
    void locateBatchAt(std::size_t first);
    std::uint64_t recordOffset(const NtfsTreeNode& node) const;
    RecoveredFileData readFile(const NtfsTreeNode& file);
    std::u16string readName(const NtfsTreeNode& folder);

    const NtfsSaveParams& params_;
    BlockCacheSource records_;
    std::vector<const NtfsTreeNode*> files_;
    std::size_t next_ = 0;        // the index of the file the save asks for next
    std::size_t batchEnd_ = 0;    // files_[next_, batchEnd_) are located
    std::vector<RecoveredFileData> located_;  // by index into files_, from the batch's first
    std::size_t batchFirst_ = 0;
    std::unordered_map<const NtfsTreeNode*, std::u16string> folderNames_;
};
