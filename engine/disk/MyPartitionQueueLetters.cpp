// Drive letters for the layouts of queued operations: a letter is free when
// no volume answers to it and no queued layout or found partition shows it.
#include <string>

#include "engine/disk/DiskRecords.h"
#include "engine/disk/DiskTable.h"
#include "engine/disk/MyPartition.h"
#include "engine/disk/MyPartitionRecords.h"
#include "platform/Device.h"
#include "platform/Win32Error.h"

using namespace diskengine;

namespace {

// A and B are not offered: the search runs from C to Z.
constexpr char kFirstLetter = 'C';
constexpr char kLastLetter = 'Z';

// Only the error "file not found" counts as absent. A volume that exists but refuses to be opened,
// for example because access is denied, keeps its letter taken. The last error is reset first so
// that an older one cannot be mistaken for the answer.
bool volumeAbsent(char letter) {
    platform::SetLastError(platform::kErrorSuccess);
    const platform::DeviceHandle volume =
        platform::OpenDevice(platform::volumeDeviceName(letter), platform::kGenericRead | platform::kGenericWrite,
                             platform::kFileShareRead | platform::kFileShareWrite);
    return !volume && platform::GetLastError() == platform::kErrorFileNotFound;
}

void dropLetter(std::string& candidates, char letter) {
    const auto at = candidates.find(letter);
    if (at != std::string::npos) candidates.erase(at, 1);
}

}  // namespace

char CMyPartition::PickFreeDriveLetter() { return pickFreeDriveLetter({}); }

// Candidates are collected in ascending order and only ever removed, so the front one is the
// lowest free letter; 0 means none is left. `alsoTaken` names letters that no layout shows yet.
char CMyPartition::pickFreeDriveLetter(std::string_view alsoTaken) {
    std::string candidates;
    for (char letter = kFirstLetter; letter <= kLastLetter; ++letter)
        if (volumeAbsent(letter)) candidates += letter;
    // The search starts behind the base block, whose letters are judged by the volume probe alone.
    for (const DiskTableBlock* block = baseBlock_ ? baseBlock_->next.get() : nullptr; block != nullptr; block = block->next.get())
        for (int disk = 0; disk < kDiskSlots; ++disk) {
            const PartitionRecord* head = block->disks[disk].partitionList.get();
            if (!IsDiskPresent(disk) || head == nullptr) continue;
            for (const PartitionRecord* r = head->next; r != nullptr; r = r->next)
                if (r->hasDriveLetter()) dropLetter(candidates, r->displayName[0]);
        }
    for (const PartitionRecord* r = foundListHead_.get(); r != nullptr; r = r->next)
        if (!r->displayName.empty()) dropLetter(candidates, r->displayName[0]);
    for (char letter : alsoTaken) dropLetter(candidates, letter);
    return candidates.empty() ? 0 : candidates.front();
}

// Counts from C in either case: 'C' gives 0, 'e' gives 2 and 'Z' gives 23. Other characters, A and
// B among them, give -1.
int CMyPartition::DriveLetterIndex(char letter) {
    if (letter >= 'c' && letter <= 'z') return letter - 'c';
    if (letter >= kFirstLetter && letter <= kLastLetter) return letter - kFirstLetter;
    return -1;
}

// Asks the base block because copied blocks have this flag set to 0.
bool CMyPartition::IsBaseDiskWritable(int disk) {
    if (disk < 0 || disk >= kDiskSlots || baseBlock_ == nullptr) return false;
    return baseBlock_->disks[disk].writable != 0;
}

// Overwrites the whole record, its links included, so it must not be used on a record that is
// still in a list.
void CMyPartition::BlankPartitionRecord(PartitionRecord& record) {
    record = PartitionRecord{};
    record.kind = kKindRaw;
    record.diskNumber = -1;
    record.bytesPerSector = 512;
    record.usable = 1;
    record.identifier = makeIdentifier();
}

// Goes by the volumes alone and ignores queued layouts and found partitions, unlike
// PickFreeDriveLetter.
char CMyPartition::FirstFreeDriveLetter() {
    for (char letter = kFirstLetter; letter <= kLastLetter; ++letter)
        if (volumeAbsent(letter)) return letter;
    return 0;
}
