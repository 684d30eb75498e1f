// The window side of a lost-partition search: the worker's calls are queued
// here under a lock, and the wizard's timer takes them on the window's own
// thread, where the list and the buttons may be touched.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "engine/disk/FoundPartitionRows.h"

struct SearchFeedEvent {
    enum class Kind { Inserted, Started, Ended };
    Kind kind = Kind::Inserted;
    int index = 0;          // Inserted: the row's place in the list
    FoundPartitionRow row;  // Inserted
    SearchReport report;    // Ended
};

class SearchRowFeed final : public PartitionSearchSink {
public:
    void InsertRow(int index, const FoundPartitionRow& row) override;
    void SearchStarted() override;
    void SearchEnded(const SearchReport& report) override;

    // Everything the worker did since the last call, in its order.
    std::vector<SearchFeedEvent> Take();
    // Before a new search: forgets the old one's events and its start.
    void Reset();
    // Whether the worker of the current search has begun.
    bool WorkerBegan() const { return began_.load(); }

private:
    std::mutex mutex_;
    std::vector<SearchFeedEvent> events_;
    std::atomic<bool> began_{false};
};

// Whether the window may let go of what a search it started points to: the
// worker set its done flag (its last act), or no worker ever began and the
// starter gave up its thread (`workerBusy` cleared).
bool SearchWorkerGone(bool doneFlag, const SearchRowFeed& feed, bool workerBusy);
