#include "dialogs/SearchRowFeed.h"

void SearchRowFeed::InsertRow(int index, const FoundPartitionRow& row) {
    std::lock_guard lock(mutex_);
    events_.push_back({SearchFeedEvent::Kind::Inserted, index, row, {}});
}

void SearchRowFeed::SearchStarted() {
    began_ = true;
    std::lock_guard lock(mutex_);
    events_.push_back({SearchFeedEvent::Kind::Started, 0, {}, {}});
}

void SearchRowFeed::SearchEnded(const SearchReport& report) {
    std::lock_guard lock(mutex_);
    events_.push_back({SearchFeedEvent::Kind::Ended, 0, {}, report});
}

std::vector<SearchFeedEvent> SearchRowFeed::Take() {
    std::vector<SearchFeedEvent> taken;
    std::lock_guard lock(mutex_);
    taken.swap(events_);
    return taken;
}

void SearchRowFeed::Reset() {
    std::lock_guard lock(mutex_);
    events_.clear();
    began_ = false;
}

bool SearchWorkerGone(bool doneFlag, const SearchRowFeed& feed, bool workerBusy) {
    if (doneFlag) return true;
    return !feed.WorkerBegan() && !workerBusy;
}
