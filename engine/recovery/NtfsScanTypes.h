// What the NTFS readers of the recovery engine keep: the boot-sector values,
// the runs of the master file table, the runs of one file's data, and the
// entries that an MFT scan leaves for the tree builder.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/carve/DeepScanTypes.h"
#include "engine/recovery/ResultNodes.h"
#include "engine/recovery/SearchFilter.h"

// Bulk reads of the scanning code move this many bytes, as the deep scan's do.
using engine::kIoBlockBytes;
// Boot sectors are read as this many bytes.
inline constexpr std::size_t kBootReadBytes = 4096;
// Records 0 to 26 belong to the file system itself.
inline constexpr std::uint64_t kLastSystemRecord = 26;
// The root folder's record.
inline constexpr std::uint64_t kRootFolderRecord = 5;

struct NtfsBootFields {
    std::array<std::uint8_t, 8> oemId{};
    std::uint32_t bytesPerSector = 0;
    std::uint32_t sectorsPerCluster = 0;
    std::uint32_t mediaDescriptor = 0;
    std::uint64_t totalSectors = 0;
    std::uint32_t clustersPerFileRecord = 0;
    std::uint32_t clustersPerIndexRecord = 0;
    std::uint64_t mftStartCluster = 0;
    std::uint64_t mftMirrorStartCluster = 0;
    std::uint32_t fileRecordSize = 0;

    std::uint64_t clusterBytes() const { return std::uint64_t{bytesPerSector} * sectorsPerCluster; }
};

// One run of the $MFT's own data: its clusters hold bytes from firstVcn x
// cluster size on of the MFT, and so record r (r x file-record size) at
// startCluster x cluster size + r x file-record size - firstVcn x cluster size.
struct MftRunCell {
    std::uint64_t startCluster = 0;
    std::uint64_t clusterCount = 0;
    std::uint64_t firstVcn = 0;
    std::uint64_t firstRecord = 0;
    std::uint64_t lastRecord = 0;  // firstRecord - 1 for a run that holds no whole record
    bool hole = false;             // no clusters behind it: its records do not exist
    std::uint64_t recordCount() const { return lastRecord + 1 - firstRecord; }
};
using MftRunList = std::vector<MftRunCell>;

// One run of a file's data. A hole (sparse run) has no clusters: it reads as zeros.
struct DataRunCell {
    std::uint64_t startCluster = 0;
    std::uint64_t clusterCount = 0;
    bool hole = false;
};
using DataRunList = std::vector<DataRunCell>;

// One kept MFT record. The fields stand largest first: a scan keeps one
// entry per listed record, so padding between them would cost megabytes.
struct NtfsFileEntry {
    std::string name;                // OEM code page; empty without a usable $FILE_NAME
    std::uint64_t recordNumber = 0;  // 0 without a usable $FILE_NAME
    std::uint64_t parent = 0;
    std::uint64_t size = 0;
    std::uint64_t readPosition = 0;  // Full Scan: where the block that held it was read
    NtfsFileEntry* next = nullptr;   // next entry of the same parent; not an owner
    std::int16_t attribute = 0;        // 32 file, 16 folder, 0 other
    std::uint16_t sequence = 0;        // the record's own sequence number
    std::uint16_t parentSequence = 0;  // the sequence number the parent reference expects
    DateTime6 created{};
    DateTime6 modified{};
    Date3 accessed{};
    std::uint8_t deleted = 0;
    std::uint8_t indexLost = 0;
    std::uint8_t damaged = 0;  // its size or runs reach beyond what the volume holds
};

// Where a table's entries live: blocks of many entries each, so that a scan
// that keeps millions of records asks the heap for memory once per block
// rather than once per record. An entry keeps its address until the store is
// emptied.
class NtfsEntryStore {
public:
    NtfsFileEntry& add(NtfsFileEntry&& entry);
    void clear() { blocks_.clear(); }

private:
    static constexpr std::size_t kBlockEntries = 4096;
    std::vector<std::vector<NtfsFileEntry>> blocks_;  // each reserved once, never grown past it
};

// One chain of entries per MFT record number: slot p holds the entries whose
// parent folder is record p, newest first. The table owns every entry it was
// given, chained or not, until it is emptied or freed.
class NtfsEntryTable {
public:
    explicit NtfsEntryTable(std::size_t slotCount) : slots_(slotCount, nullptr) {}

    std::size_t slotCount() const { return slots_.size(); }
    NtfsFileEntry* head(std::size_t slot) const { return slot < slots_.size() ? slots_[slot] : nullptr; }
    // Moves `entry` into the table and chains it into its parent's slot;
    // false (and `entry` left as it was) when the parent lies outside the table.
    bool chain(NtfsFileEntry&& entry);
    // Unchains the entries of `slot` for the caller to walk and relink; the
    // table still owns them.
    NtfsFileEntry* take(std::size_t slot);
    // Puts a chain taken from `slot` back in front of what the slot holds.
    void restore(std::size_t slot, NtfsFileEntry* chain);
    // Unchains the entries of `slot` for good; their memory goes with the table's.
    void freeSlot(std::size_t slot);
    // Unchains every slot and frees every entry; the slots stay, empty.
    void clear();

private:
    std::vector<NtfsFileEntry*> slots_;
    NtfsEntryStore store_;
};

// What an MFT scan or a tree build works on; each worker gets its own copy.
struct ScanThreadParams {
    MftRunList* mftRuns = nullptr;
    std::unique_ptr<NtfsEntryTable>* entryTable = nullptr;
    std::string devicePath;
    std::string volumeName;
    std::atomic<std::uint64_t>* progress = nullptr;
    std::atomic<bool>* busy = nullptr;
    NtfsTreeNode* ntfsRoot = nullptr;
    NtfsBootFields boot;
    std::uint64_t startOffset = 0;
    bool fullScan = false;
    SearchFilter filter;
};
