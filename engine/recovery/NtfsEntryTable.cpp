#include "engine/recovery/NtfsScanTypes.h"

void FreeEntryChain(NtfsFileEntry* first) {
    while (first) {
        NtfsFileEntry* next = first->next;
        delete first;
        first = next;
    }
}

NtfsEntryTable::~NtfsEntryTable() {
    for (NtfsFileEntry* head : slots_) FreeEntryChain(head);
}

bool NtfsEntryTable::chain(std::unique_ptr<NtfsFileEntry> entry) {
    if (!entry || entry->parent >= slots_.size()) return false;
    NtfsFileEntry*& head = slots_[static_cast<std::size_t>(entry->parent)];
    entry->next = head;
    head = entry.release();
    return true;
}

NtfsFileEntry* NtfsEntryTable::take(std::size_t slot) {
    if (slot >= slots_.size()) return nullptr;
    NtfsFileEntry* chain = slots_[slot];
    slots_[slot] = nullptr;
    return chain;
}

void NtfsEntryTable::freeSlot(std::size_t slot) { FreeEntryChain(take(slot)); }

void NtfsEntryTable::restore(std::size_t slot, NtfsFileEntry* chain) {
    if (!chain) return;
    if (slot >= slots_.size()) {
        FreeEntryChain(chain);
        return;
    }
    NtfsFileEntry* last = chain;
    while (last->next) last = last->next;
    last->next = slots_[slot];
    slots_[slot] = chain;
}
