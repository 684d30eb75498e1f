#include "engine/recovery/NtfsScanTypes.h"

#include <algorithm>
#include <utility>

NtfsFileEntry& NtfsEntryStore::add(NtfsFileEntry&& entry) {
    if (blocks_.empty() || blocks_.back().size() == blocks_.back().capacity()) {
        blocks_.emplace_back();
        blocks_.back().reserve(kBlockEntries);
    }
    return blocks_.back().emplace_back(std::move(entry));
}

bool NtfsEntryTable::chain(NtfsFileEntry&& entry) {
    if (entry.parent >= slots_.size()) return false;
    NtfsFileEntry*& head = slots_[static_cast<std::size_t>(entry.parent)];
    NtfsFileEntry& kept = store_.add(std::move(entry));
    kept.next = head;
    head = &kept;
    return true;
}

NtfsFileEntry* NtfsEntryTable::take(std::size_t slot) {
    if (slot >= slots_.size()) return nullptr;
    return std::exchange(slots_[slot], nullptr);
}

void NtfsEntryTable::freeSlot(std::size_t slot) { take(slot); }

void NtfsEntryTable::restore(std::size_t slot, NtfsFileEntry* chain) {
    if (!chain || slot >= slots_.size()) return;
    NtfsFileEntry* last = chain;
    while (last->next) last = last->next;
    last->next = slots_[slot];
    slots_[slot] = chain;
}

void NtfsEntryTable::clear() {
    std::fill(slots_.begin(), slots_.end(), nullptr);
    store_.clear();
}
