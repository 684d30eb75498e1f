// The result list of the lost-partition searches: every partition a search
// finds, and every existing partition it lists beside them, as one row.
//
// The search workers run on their own threads and never touch a window. They
// insert rows here, where the order and the duplicates are decided under one
// lock, and this list hands each insertion and the search's start and end to
// the window's sink, which carries them over to the window's own thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::string_view kRowStateExisting = "Existing";
inline constexpr std::string_view kRowStateLost = "Deleted\\Lost";
// A lost volume whose boot sector is gone, found by the copy it keeps.
inline constexpr std::string_view kRowStateFoundByBackup = "Found by backup";

// One row: "Label", "State", "File system", "First LBA", "Last LBA", "Partition Size".
struct FoundPartitionRow {
    std::string label;
    std::string state;
    std::string fileSystem;
    std::uint64_t firstSector = 0;
    std::uint64_t lastSector = 0;  // inclusive
    std::uint64_t sectorCount = 0;
    std::string capacity;
    // A partition the disk's table holds: it is listed ticked, and stays in
    // the table unless the user unticks it.
    bool ticked = false;

    // The text of column 0 to 5 as the list shows it.
    std::string columnText(int column) const;
};

// How a search worker ended.
enum class SearchOutcome : std::uint8_t {
    Completed,
    Stopped,
    DiskNotOpened,  // also a disk without a usable sector size
    OutOfMemory,
    NotStarted,  // no worker thread could be started
};

struct SearchReport {
    SearchOutcome outcome = SearchOutcome::Completed;
    std::uint64_t blocksRead = 0;
    // Blocks the disk refused; their sectors were passed over as unreadable.
    std::uint64_t unreadBlocks = 0;
};

// The window side of a search. Every call comes from the worker's thread; an
// implementation hands it to its own thread and never waits for that thread.
// InsertRow runs while the list is locked: it must not call back into it.
class PartitionSearchSink {
public:
    virtual ~PartitionSearchSink() = default;
    // Insert `row`, unticked, at `index`; the rows from `index` on move down.
    virtual void InsertRow(int index, const FoundPartitionRow& row) = 0;
    // A worker began: "Stop" enabled; "< Back", "Next >" and "Cancel" disabled.
    virtual void SearchStarted() = 0;
    // It ended. After a completed search (or one that could not read the disk)
    // "Stop" is disabled and hidden and the other three enabled; after Stop the
    // window has restored them itself.
    virtual void SearchEnded(const SearchReport& report) = 0;
};

// The rows in ascending order of their first sector, no two with the same one.
class FoundPartitionRows {
public:
    explicit FoundPartitionRows(PartitionSearchSink* window = nullptr) : window_(window) {}
    FoundPartitionRows(const FoundPartitionRows&) = delete;
    FoundPartitionRows& operator=(const FoundPartitionRows&) = delete;

    // The index the row went to, or -1 when a row already starts at its first
    // sector (that row stays as it is).
    int Insert(const FoundPartitionRow& row);
    std::vector<FoundPartitionRow> Rows() const;
    int Count() const;
    // Every row goes, before a new search.
    void Clear();
    PartitionSearchSink* Window() const { return window_; }

private:
    mutable std::mutex mutex_;
    std::vector<FoundPartitionRow> rows_;
    PartitionSearchSink* window_;
};

// Lists one partition: `name` in column 0, its capacity from the sector count
// and the sector size, ticked when `ticked`. Returns 0, also when the row was
// a duplicate.
int AddFoundPartitionRow(FoundPartitionRows& list, std::string_view name, std::string_view fileSystem,
                         std::uint64_t start, std::uint64_t end, std::uint64_t count, std::string_view state,
                         int bytesPerSector, bool ticked = false);
