// What the NTFS readers of the recovery engine keep: the boot-sector values,
// the runs of the master file table, the runs of one file's data, and the
// entries that an MFT scan leaves for the tree builder.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/carve/DeepScanTypes.h"
#include "engine/recovery/NodeBlocks.h"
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

// What the MFT scan reads from one record it keeps, before the record's node
// is made from it.
struct NtfsFileEntry {
    NodeName name;                   // ANSI code page; empty without a usable $FILE_NAME
    std::uint64_t recordNumber = 0;  // 0 without a usable $FILE_NAME
    std::uint64_t parent = 0;
    std::uint64_t size = 0;
    std::uint64_t readPosition = 0;    // Full Scan: where the block that held it was read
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

// One kept record in its table: the node it becomes in the result tree, made
// while the scan had the record in hand, and its link to the next record of
// the same parent folder. The node carries what the record said; the table
// keeps beside it only what the tree build needs to place it.
struct NtfsChainedEntry {
    OwnedNode<NtfsTreeNode> node;      // null once the tree took it over
    NtfsChainedEntry* next = nullptr;  // next entry of the same parent; not an owner
    std::uint16_t parentSequence = 0;  // the sequence number the parent reference expects
};

// The node a kept record becomes, made by `maker`: every field of `entry`,
// its name moved over, the extension cut from the name; not yet linked, not
// checked.
OwnedNode<NtfsTreeNode> NodeFromEntry(NtfsFileEntry&& entry, NodeBlockMaker<NtfsTreeNode>& maker);

// Where a table's entries live: blocks of many entries each, so that a scan
// that keeps millions of records asks the heap for memory once per block
// rather than once per record. An entry keeps its address until the store is
// emptied.
class NtfsEntryStore {
public:
    NtfsChainedEntry& add(NtfsChainedEntry&& entry);
    void clear() { blocks_.clear(); }
    // Visits every entry held, in the order they were added.
    template <typename Visit>
    void forEach(Visit&& visit) const {
        for (const std::vector<NtfsChainedEntry>& block : blocks_)
            for (const NtfsChainedEntry& entry : block) visit(entry);
    }

private:
    static constexpr std::size_t kBlockEntries = 16384;
    std::vector<std::vector<NtfsChainedEntry>> blocks_;  // each reserved once, never grown past it
};

// The files a Full Scan's search filter kept out of the table, counted by the
// folder reference that would have placed them: a folder's listing can then
// say how many of its files the filter hides.
class HiddenFileCounts {
public:
    void add(std::uint64_t parent, std::uint16_t parentSequence);
    // Those whose reference a folder of record `record` with `sequence`
    // (deleted or not) holds, as the tree build places files.
    std::uint64_t heldBy(std::uint64_t record, std::uint16_t sequence, bool deleted) const;
    // Those of record `record` whatever their reference says.
    std::uint64_t of(std::uint64_t record) const;

private:
    // A record number has at most 48 bits: the key is the number shifted
    // past the 16 bits of the sequence number, so one record's counts lie
    // side by side.
    std::map<std::uint64_t, std::uint64_t> counts_;
};

// One chain of entries per MFT record number: slot p holds the entries whose
// parent folder is record p, newest first. The table owns every entry it was
// given, chained or not, and every node its entries still hold, until it is
// emptied or freed. An entry holds its node while it stands in a chain; the
// tree build takes nodes only from entries it unchains or whose slot it then
// frees or empties.
class NtfsEntryTable {
public:
    explicit NtfsEntryTable(std::size_t slotCount) : slots_(slotCount, nullptr) {}

    std::size_t slotCount() const { return slots_.size(); }
    NtfsChainedEntry* head(std::size_t slot) const { return slot < slots_.size() ? slots_[slot] : nullptr; }
    // Makes the node of `entry` and chains it into its parent's slot; false
    // (and `entry` left as it was) when the parent lies outside the table.
    bool chain(NtfsFileEntry&& entry);
    // Unchains the entries of `slot` for the caller to walk and relink; the
    // table still owns them.
    NtfsChainedEntry* take(std::size_t slot);
    // Puts a chain taken from `slot` back in front of what the slot holds.
    void restore(std::size_t slot, NtfsChainedEntry* chain);
    // Unchains the entries of `slot` for good; their memory goes with the table's.
    void freeSlot(std::size_t slot);
    // Unchains every slot and frees every entry with the node it holds; the
    // slots stay, empty, and so do the counts of hidden files.
    void clear();
    // Counts a listable file that the search filter kept out of the table.
    void hide(const NtfsFileEntry& entry);
    const HiddenFileCounts& hidden() const { return hidden_; }
    // Visits every chained entry once, in no set order: along the store,
    // entry after entry, while no entry has left its chain (the chains jump
    // about in memory), along the slots' chains once one has.
    template <typename Visit>
    void forEachChained(Visit&& visit) const {
        if (allChained_) {
            store_.forEach(visit);
            return;
        }
        for (const NtfsChainedEntry* head : slots_)
            for (const NtfsChainedEntry* entry = head; entry; entry = entry->next) visit(*entry);
    }

private:
    std::vector<NtfsChainedEntry*> slots_;
    NodeBlockMaker<NtfsTreeNode> nodes_;  // the entries' nodes, which may outlive the table in the tree
    NtfsEntryStore store_;
    bool allChained_ = true;  // every entry of the store stands in a chain: none was taken since the last clear
    HiddenFileCounts hidden_;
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
