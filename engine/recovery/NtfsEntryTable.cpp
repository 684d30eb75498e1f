#include "engine/recovery/NtfsScanTypes.h"

#include <utility>

void FreeEntryChain(NtfsFileEntry* first) {
    while (first) {
        std::unique_ptr<NtfsFileEntry> entry(first);
        first = std::exchange(entry->next, nullptr);
    }
}

EntryChain PopEntry(EntryChain& chain) {
    if (!chain) return nullptr;
    NtfsFileEntry* rest = std::exchange(chain->next, nullptr);
    EntryChain first = std::move(chain);
    chain.reset(rest);
    return first;
}

bool NtfsEntryTable::chain(std::unique_ptr<NtfsFileEntry> entry) {
    if (!entry || entry->parent >= slots_.size()) return false;
    EntryChain& head = slots_[static_cast<std::size_t>(entry->parent)];
    entry->next = head.release();
    head.reset(entry.release());
    return true;
}

EntryChain NtfsEntryTable::take(std::size_t slot) {
    if (slot >= slots_.size()) return nullptr;
    return std::move(slots_[slot]);
}

void NtfsEntryTable::freeSlot(std::size_t slot) { take(slot).reset(); }

void NtfsEntryTable::restore(std::size_t slot, EntryChain chain) {
    if (!chain || slot >= slots_.size()) return;
    NtfsFileEntry* last = chain.get();
    while (last->next) last = last->next;
    last->next = slots_[slot].release();
    slots_[slot] = std::move(chain);
}
