#include "engine/recovery/MftExtensionRecords.h"

std::uint16_t NextSequence(std::uint16_t sequence) {
    // NTFS never hands out sequence number 0.
    return sequence == 0xFFFF ? 1 : static_cast<std::uint16_t>(sequence + 1);
}

bool ReferenceHolds(std::uint16_t expected, std::uint16_t actual, bool recordDeleted) {
    // 0: a reference that does not say (volumes of old NTFS versions).
    if (expected == 0 || expected == actual) return true;
    return recordDeleted && NextSequence(expected) == actual;
}

void ExtensionRecords::add(std::uint64_t record, const MftRecordLinks& links, const NtfsFileEntry& entry) {
    Addition& addition = additions_[links.baseRecord][record];
    addition.baseSequence = links.baseSequence;
    addition.entry.name = entry.name;
    addition.entry.parent = entry.parent;
    addition.entry.parentSequence = entry.parentSequence;
    addition.entry.size = entry.size;
    addition.entry.damaged = entry.damaged;
}

void ExtensionRecords::hold(std::uint64_t record, NtfsFileEntry&& entry) { held_[record] = std::move(entry); }

// The names come in record order after the base record's own, so the last
// one stands for the file, as with names in one record.
void ExtensionRecords::join(std::uint64_t record, NtfsFileEntry& base) const {
    const auto found = additions_.find(record);
    if (found == additions_.end()) return;
    for (const auto& [extension, addition] : found->second) {
        if (!ReferenceHolds(addition.baseSequence, base.sequence, base.deleted != 0)) continue;
        const NtfsFileEntry& more = addition.entry;
        if (!more.name.empty()) {
            base.name = more.name;
            base.parent = more.parent;
            base.parentSequence = more.parentSequence;
            base.recordNumber = record;
        }
        if (base.size == 0 && more.size != 0) {
            base.size = more.size;
            base.damaged = more.damaged;
        }
    }
}

std::vector<NtfsFileEntry> ExtensionRecords::release() {
    std::vector<NtfsFileEntry> entries;
    entries.reserve(held_.size());
    for (auto& [record, entry] : held_) {
        join(record, entry);
        entries.push_back(std::move(entry));
    }
    held_.clear();
    additions_.clear();
    return entries;
}
