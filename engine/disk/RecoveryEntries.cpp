/*
 * Turns the linked list of found partitions into the fixed array of entries that a queued recovery
 * carries. Counting and copying walk the list alike, passing over the head, so a count above
 * kRecoveryEntryCount tells that chosenRecoveryEntries left some chosen records out.
 */
#include "engine/disk/RecoveryEntries.h"

#include "engine/disk/DiskRecords.h"

#include <cctype>

namespace diskengine {
namespace {

// Only `text` is raised to capitals, so `prefix` must be given in capitals to match.
bool beginsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

}  // namespace

std::int32_t recoveryFileSystemCode(std::string_view name) {
    if (beginsWithNoCase(name, "NTFS")) return kRecoveryFsNtfs;
    // Tested before "FAT", which "FAT32" also begins with and would match first.
    if (beginsWithNoCase(name, "FAT32")) return kRecoveryFsFat32;
    if (beginsWithNoCase(name, "FAT")) return kRecoveryFsFat;  // FAT16 and plain FAT alike
    return kRecoveryFsOther;
}

int countChosenRecords(const PartitionRecord* head) {
    int count = 0;
    for (const PartitionRecord* r = head ? head->next : nullptr; r != nullptr; r = r->next)
        if (r->chosenMark == kChosenMark) ++count;
    return count;
}

std::array<RecoveryEntry, kRecoveryEntryCount> chosenRecoveryEntries(const PartitionRecord* head) {
    std::array<RecoveryEntry, kRecoveryEntryCount> entries{};
    std::size_t next = 0;
    for (const PartitionRecord* r = head ? head->next : nullptr; r != nullptr && next < entries.size(); r = r->next) {
        if (r->chosenMark != kChosenMark) continue;
        const char letter = r->hasDriveLetter() ? r->displayName[0] : 0;
        entries[next++] = {r->startSector, r->sectorCount, recoveryFileSystemCode(r->fileSystemName), letter};
    }
    return entries;
}

}  // namespace diskengine
