/*
 * Records what a partition search reports, starts searches as a window would, and supplies the
 * expected partitions and file digests that tests compare with. A run sets its flags, passes them
 * with its row list to one of the starters of `g_MyPartition`, and then polls the done flag while
 * the sink collects the reports. The sink may be written on the worker's thread and read on the
 * test's, so its records are kept under one mutex and the readers return copies.
 */
#include "PartitionSearchTestSupport.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>
#include "engine/disk/MyPartition.h"
#include "tests/support/BoundedWait.h"

namespace diskengine::testing {

void RecordingSink::InsertRow(int index, const FoundPartitionRow& row) {
    {
        std::lock_guard lock(mutex_);
        rows_.insert(rows_.begin() + index, row);
        indices_.push_back(index);
    }
    // Called after the lock is released, because the mutex is not recursive and a callback that
    // reads the sink's rows would otherwise deadlock. Set the callback before the search starts,
    // since nothing guards it.
    if (onInsert) onInsert(row);
}

void RecordingSink::SearchStarted() {
    std::lock_guard lock(mutex_);
    ++started_;
}

void RecordingSink::SearchEnded(const SearchReport& report) {
    std::lock_guard lock(mutex_);
    ++ended_;
    report_ = report;
}

std::vector<FoundPartitionRow> RecordingSink::rows() const {
    std::lock_guard lock(mutex_);
    return rows_;
}

std::vector<int> RecordingSink::insertIndices() const {
    std::lock_guard lock(mutex_);
    return indices_;
}

int RecordingSink::started() const {
    std::lock_guard lock(mutex_);
    return started_;
}

int RecordingSink::ended() const {
    std::lock_guard lock(mutex_);
    return ended_;
}

SearchReport RecordingSink::report() const {
    std::lock_guard lock(mutex_);
    return report_;
}

const char* searchName(Search search) {
    switch (search) {
        case Search::Full: return "full";
        case Search::Quick: return "quick";
        case Search::Range: return "range";
        case Search::Existing: return "existing";
    }
    return "";
}

// The sink's records and the two counters are not reset here, so counts such as one start and one
// end hold only for a fresh SearchRun.
int SearchRun::start(Search search, int disk, std::uint64_t rangeStart, std::uint64_t rangeEnd) {
    // As the window does before it starts a worker.
    done = 0;
    running = 1;
    unfinished = 1;
    g_bWorkerBusy = true;
    // The four starters share one signature, so a member pointer picks the search and the long
    // argument list is written once.
    auto starter = &CMyPartition::StartFullScan;
    if (search == Search::Quick) starter = &CMyPartition::StartQuickScan;
    if (search == Search::Range) starter = &CMyPartition::StartRangeSearch;
    if (search == Search::Existing) starter = &CMyPartition::StartExistingRangeList;
    return (g_MyPartition.*starter)(&rows, &done, disk, &progress, &position, rangeStart, rangeEnd, &unfinished,
                                    &running);
}

bool SearchRun::waitForEnd(int seconds) {
    testsupport::waitOrDie("the partition search", [this] { return done.load() != 0; },
                           std::chrono::seconds(seconds));
    return true;
}

std::vector<ExpectedPartition> expectedPartitions(const std::string& name) {
    std::vector<ExpectedPartition> out;
    for (const auto& line : fileLines(dataPath("partsearch", name + ".expected"))) {
        std::istringstream in(line);
        ExpectedPartition p;
        in >> p.start >> p.sectors >> p.fileSystem >> p.label;
        out.push_back(p);
    }
    return out;
}

std::string sha256Of(const std::string& path) {
#ifdef _WIN32
    // No sha256sum runs under Wine: the suite's own hash of the contents.
    return std::to_string(fileHash(path));
#else
    const std::string command = "sha256sum '" + path + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return {};
    // Only the first 64 characters, the SHA-256 digest in hexadecimal, are read; the file name
    // that follows it in the output would differ between copies.
    char digest[65] = {};
    const std::size_t got = std::fread(digest, 1, 64, pipe);
    pclose(pipe);
    return std::string(digest, got);
#endif
}

}  // namespace diskengine::testing
