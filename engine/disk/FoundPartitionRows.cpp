/*
 * Collects the finds of a partition search in a vector sorted by first sector and passes each
 * accepted row to the window. AddFoundPartitionRow builds a row with its capacity text and gives
 * it to Insert, which looks for its place by binary search and either drops it as a duplicate or
 * stores it and tells the window. One mutex guards inserting, reading and clearing, so Rows hands
 * out a copy that later insertions do not change.
 */
#include "engine/disk/FoundPartitionRows.h"

#include <algorithm>

#include "engine/disk/MyPartition.h"

namespace {

enum Column { kLabel, kState, kFileSystem, kFirstLba, kLastLba, kCapacity };

// Printed as a signed number, so a sector with its top bit set shows as negative.
std::string sectorText(std::uint64_t sector) { return std::to_string(static_cast<std::int64_t>(sector)); }

}  // namespace

std::string FoundPartitionRow::columnText(int column) const {
    switch (column) {
        case kLabel: return label;
        case kState: return state;
        case kFileSystem: return fileSystem;
        case kFirstLba: return sectorText(firstSector);
        case kLastLba: return sectorText(lastSector);
        case kCapacity: return capacity;
        default: return {};
    }
}

int FoundPartitionRows::Insert(const FoundPartitionRow& row) {
    std::lock_guard lock(mutex_);
    const auto at =
        std::lower_bound(rows_.begin(), rows_.end(), row.firstSector,
                         [](const FoundPartitionRow& r, std::uint64_t first) { return r.firstSector < first; });
    // A duplicate can only be at this place. With rows at 63 and 2048, a row at 1000 gets index 1
    // and another at 2048 is turned away.
    if (at != rows_.end() && at->firstSector == row.firstSector) return -1;
    const int index = static_cast<int>(at - rows_.begin());
    rows_.insert(at, row);
    // Still under the lock, so the window receives insertions in the order
    // their indices were decided.
    if (window_ != nullptr) window_->InsertRow(index, row);
    return index;
}

std::vector<FoundPartitionRow> FoundPartitionRows::Rows() const {
    std::lock_guard lock(mutex_);
    return rows_;
}

int FoundPartitionRows::Count() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(rows_.size());
}

void FoundPartitionRows::Clear() {
    std::lock_guard lock(mutex_);
    // Only the list is emptied here; the window's sink gets no call.
    rows_.clear();
}

int AddFoundPartitionRow(FoundPartitionRows& list, std::string_view name, std::string_view fileSystem,
                         std::uint64_t start, std::uint64_t end, std::uint64_t count, std::string_view state,
                         int bytesPerSector, bool ticked) {
    FoundPartitionRow row{
        std::string(name), std::string(state), std::string(fileSystem), start, end, count, {}, ticked};
    const std::uint64_t bytes = count * static_cast<std::uint64_t>(bytesPerSector);
    CMyPartition::FormatSize(row.capacity, static_cast<double>(bytes));
    list.Insert(row);
    return 0;
}
