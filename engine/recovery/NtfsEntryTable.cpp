/*
 * Turns scanned records into tree nodes and keeps them in a table with one chain per parent record
 * number. The slots hold plain pointers to entries that live in the store, so a chain taken out of
 * its slot is usable only until clear() empties the store. Files left out of the table are counted
 * separately by parent and sequence number, so that a folder can still be told how many it holds.
 */
#include "engine/recovery/NtfsScanTypes.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "engine/recovery/MftExtensionRecords.h"
#include "engine/recovery/SearchFilter.h"

namespace {

// A node keeps at most this many characters after the name's last dot.
constexpr std::size_t kExtensionChars = 5;

}  // namespace

OwnedNode<NtfsTreeNode> NodeFromEntry(NtfsFileEntry&& entry, NodeBlockMaker<NtfsTreeNode>& maker) {
    OwnedNode<NtfsTreeNode> node(maker.make());
    node->name = std::move(entry.name);
    // The extension is read from the node because the entry's name has just been moved away. It is
    // cut to five characters and then at the first NUL: "jpeg2000" becomes "jpeg2".
    const std::string_view extension = ExtensionOf(node->name).substr(0, kExtensionChars);
    node->extension.assign(extension.substr(0, extension.find('\0')));
    node->indexLost = entry.indexLost;
    node->deleted = entry.deleted;
    node->damaged = entry.damaged;
    node->sequence = entry.sequence;
    node->size = entry.size;
    node->recordNumber = entry.recordNumber;
    node->attribute = entry.attribute;
    node->readPosition = entry.readPosition;
    node->parentRecord = entry.parent;
    node->created = entry.created;
    node->modified = entry.modified;
    node->accessed = entry.accessed;
    return node;
}

NtfsChainedEntry& NtfsEntryStore::add(NtfsChainedEntry&& entry) {
    // A block is not filled beyond the capacity reserved for it. Growing it would move its entries
    // and break the pointers held in the slots and in `next`.
    if (blocks_.empty() || blocks_.back().size() == blocks_.back().capacity()) {
        blocks_.emplace_back();
        blocks_.back().reserve(kBlockEntries);
    }
    return blocks_.back().emplace_back(std::move(entry));
}

bool NtfsEntryTable::chain(NtfsFileEntry&& entry) {
    if (entry.parent >= slots_.size()) return false;
    NtfsChainedEntry*& head = slots_[static_cast<std::size_t>(entry.parent)];
    const std::uint16_t parentSequence = entry.parentSequence;
    // The old head becomes the new entry's `next`, so a chain runs from newest to oldest: chaining
    // A and then B gives B, A.
    head = &store_.add({NodeFromEntry(std::move(entry), nodes_), head, parentSequence});
    return true;
}

NtfsChainedEntry* NtfsEntryTable::take(std::size_t slot) {
    if (slot >= slots_.size()) return nullptr;
    // Taking a slot clears this flag even if the slot was empty, and restore() does not set it
    // again; only clear() does.
    allChained_ = false;
    return std::exchange(slots_[slot], nullptr);
}

void NtfsEntryTable::freeSlot(std::size_t slot) { take(slot); }

void NtfsEntryTable::restore(std::size_t slot, NtfsChainedEntry* chain) {
    if (!chain || slot >= slots_.size()) return;
    // The restored chain goes ahead of whatever was chained since: B, A put back on a slot that
    // holds C gives B, A, C.
    NtfsChainedEntry* last = chain;
    while (last->next) last = last->next;
    last->next = slots_[slot];
    slots_[slot] = chain;
}

void NtfsEntryTable::clear() {
    // The slots are emptied before the store frees the entries they point to; their number stays
    // the same.
    std::fill(slots_.begin(), slots_.end(), nullptr);
    store_.clear();
    allChained_ = true;
}

void NtfsEntryTable::hide(const NtfsFileEntry& entry) {
    // Only what a listing would show: a named file, in a folder the table
    // could have chained it to.
    if (entry.attribute == kAttrFile && !entry.name.empty() && entry.parent < slots_.size())
        hidden_.add(entry.parent, entry.parentSequence);
}

namespace {

constexpr int kSequenceBits = 16;

// The record number sits above the 16 sequence bits: record 5 with sequence 3 gives 5 * 65,536 + 3
// = 327,683.
std::uint64_t CountKey(std::uint64_t record, std::uint16_t sequence) { return record << kSequenceBits | sequence; }

// The counts of record `record` whose sequence number `take` accepts.
template <typename Take>
std::uint64_t SumOf(const std::map<std::uint64_t, std::uint64_t>& counts, std::uint64_t record, Take take) {
    std::uint64_t sum = 0;
    // All keys of one record are neighbours in the ordered map, so the walk starts at sequence 0
    // and stops at the first key of another record.
    for (auto it = counts.lower_bound(CountKey(record, 0)); it != counts.end() && it->first >> kSequenceBits == record;
         ++it)
        if (take(static_cast<std::uint16_t>(it->first))) sum += it->second;
    return sum;
}

}  // namespace

void HiddenFileCounts::add(std::uint64_t parent, std::uint16_t parentSequence) {
    ++counts_[CountKey(parent, parentSequence)];
}

// One record number can have served several folders in turn; only counts whose expected sequence
// ReferenceHolds accepts for this folder are added.
std::uint64_t HiddenFileCounts::heldBy(std::uint64_t record, std::uint16_t sequence, bool deleted) const {
    return SumOf(counts_, record, [&](std::uint16_t expected) { return ReferenceHolds(expected, sequence, deleted); });
}

std::uint64_t HiddenFileCounts::of(std::uint64_t record) const {
    return SumOf(counts_, record, [](std::uint16_t) { return true; });
}
