// A recording window for the lost-partition searches, and the runs of a
// search as the partition recovery starts and polls them.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "DiskEngineTestSupport.h"
#include "engine/common/ProgressState.h"
#include "engine/disk/PartitionSearch.h"

namespace diskengine::testing {

// Keeps what a search reports, as the window's list would show it.
class RecordingSink : public PartitionSearchSink {
public:
    void InsertRow(int index, const FoundPartitionRow& row) override;
    void SearchStarted() override;
    void SearchEnded(const SearchReport& report) override;

    std::vector<FoundPartitionRow> rows() const;
    std::vector<int> insertIndices() const;
    int started() const;
    int ended() const;
    SearchReport report() const;
    // Runs on the worker's thread after each insertion.
    std::function<void(const FoundPartitionRow&)> onInsert;

private:
    mutable std::mutex mutex_;
    std::vector<FoundPartitionRow> rows_;
    std::vector<int> indices_;
    int started_ = 0;
    int ended_ = 0;
    SearchReport report_;
};

enum class Search { Full, Quick, Range, Existing };
const char* searchName(Search search);

// The flags and counters a window hands a search, and its result list.
struct SearchRun {
    RecordingSink sink;
    FoundPartitionRows rows{&sink};
    SearchFlag done{0};
    SearchFlag unfinished{0};
    SearchFlag running{0};
    SearchCounter progress{0};
    SearchCounter position{0};

    // Starts the search as the window would; the starter's result.
    int start(Search search, int disk, std::uint64_t rangeStart, std::uint64_t rangeEnd);
    // Polls the done flag; false when the worker has not ended in time.
    bool waitForEnd(int seconds = 120);
};

// One line of <name>.expected: first sector, sector count, file system, label.
struct ExpectedPartition {
    std::uint64_t start = 0;
    std::uint64_t sectors = 0;
    std::string fileSystem;
    std::string label;
};
std::vector<ExpectedPartition> expectedPartitions(const std::string& name);

// sha256sum's digest of a file (under Wine, a hash of its contents).
std::string sha256Of(const std::string& path);

}  // namespace diskengine::testing
