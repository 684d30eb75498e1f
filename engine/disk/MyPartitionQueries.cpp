// The questions windows ask about disks and partitions. A partition is named
// by its disk number and its start sector.
#include <cstdio>

#include "engine/common/ErrorBox.h"
#include "engine/disk/DiskConstants.h"
#include "engine/disk/DiskRecords.h"
#include "engine/disk/DiskTable.h"
#include "engine/disk/MyPartition.h"
#include "engine/disk/MyPartitionRecords.h"
#include "platform/Device.h"
#include "platform/System.h"

using namespace diskengine;

namespace {

// Answers lookups by walking the linked partition lists of a disk block, whose first record is an
// anchor and not a partition. Most partition questions go to the newest block, which includes
// queued changes, while disk names, identifiers and sector counts come from the base block. Found
// partitions live in a separate list with its own lookups. Both lists can also be walked with a
// cursor held in the object: a First call sets it, Next calls move it, and the GetCursor calls
// copy the record under it.
constexpr std::size_t kCursorTextBytes = 256;
constexpr int kBlankRows = 15;
// Region types 0 to 3 are looked up as partitions by GetRegionSectorCount; other values stand for
// the whole disk.
constexpr int kRegionTypesWithRecords = 4;
// GetPartitionId and GetPartitionKind return this when no table is loaded, which keeps that case
// apart from their 0 for "no such partition".
constexpr int kNoBaseBlock = 9;
// Covers 'C' to 'Z', which is also the size of the caller's array.
constexpr int kFreeLetterSlots = 24;

// The disk number is used as an index unchecked, so callers run checkDisk first.
const PartitionRecord* firstOf(const DiskTableBlock* block, int disk) {
    if (block == nullptr || block->disks[disk].partitionList == nullptr) return nullptr;
    return block->disks[disk].partitionList->next;
}

// Both texts are cut to 256 characters, unlike in copyInfo, which copies them whole.
void copyCursorRecord(const PartitionRecord& r, std::string& name, std::string& fileSystem, int& disk,
                      std::uint8_t& inLayout, std::uint64_t& start) {
    name = r.displayName.substr(0, kCursorTextBytes);
    fileSystem = r.fileSystemName.substr(0, kCursorTextBytes);
    disk = r.diskNumber;
    inLayout = r.inLayout;
    start = r.startSector;
}

void copyInfo(const PartitionRecord& r, std::string& name, std::uint64_t& sizeBytes, std::uint64_t& freeBytes,
              std::uint64_t& usedBytes, std::string& fileSystem) {
    name = r.displayName;
    fileSystem = r.fileSystemName;
    sizeBytes = r.sizeBytes;
    freeBytes = r.freeBytes;
    usedBytes = r.usedBytes;
}

}  // namespace

// The start must match exactly; a sector inside a partition finds nothing. A null block gives
// null, so callers may pass NewestBlock() without a test of their own.
const PartitionRecord* CMyPartition::findRecord(const DiskTableBlock* block, int disk, std::uint64_t start) const {
    for (const PartitionRecord* r = firstOf(block, disk); r != nullptr; r = r->next)
        if (r->startSector == start) return r;
    return nullptr;
}

// One list holds the found partitions of different disks, so the start sector alone would not tell
// them apart.
const PartitionRecord* CMyPartition::findFoundRecord(int disk, std::uint64_t start) const {
    if (foundListHead_ == nullptr) return nullptr;
    for (const PartitionRecord* r = foundListHead_->next; r != nullptr; r = r->next)
        if (r->diskNumber == disk && r->startSector == start) return r;
    return nullptr;
}

// A bad disk number gives the single character 0xFF, which differs from the empty name returned
// when no table is loaded.
std::string CMyPartition::GetDiskName(int disk) {
    if (!checkDisk(disk)) return std::string(1, '\xFF');
    return baseBlock_ ? baseBlock_->disks[disk].name : std::string();
}

std::uint64_t CMyPartition::GetDiskId(int disk) {
    if (!checkDisk(disk) || baseBlock_ == nullptr) return 0;
    return baseBlock_->disks[disk].identifier;
}

std::int64_t CMyPartition::GetDiskSectorCount(int disk) {
    if (!checkDisk(disk)) return kStatusBadDisk;
    return baseBlock_ ? static_cast<std::int64_t>(baseBlock_->disks[disk].sectorCount) : 0;
}

// The style comes from the newest block, so a queued change of style already shows.
int CMyPartition::GetDiskStyle(int disk) {
    if (!checkDisk(disk)) return kStatusBadDisk;
    return baseBlock_ ? NewestBlock()->disks[disk].style : 0;
}

// The disk must be known to the base block, but the partitions are counted in the newest one:
// queued partitions count, and a disk that was not loaded gives 0.
int CMyPartition::GetPartitionCount(int disk) {
    if (!checkDisk(disk)) return kStatusBadDisk;
    if (baseBlock_ == nullptr) return 0;
    bool known = false;
    for (const DiskRecord& record : baseBlock_->disks) known = known || record.diskNumber == disk;
    if (!known) return 0;
    int count = 0;
    for (const PartitionRecord* r = firstOf(NewestBlock(), disk); r != nullptr; r = r->next) ++count;
    return count;
}

// The bad-disk status travels in the unsigned identifier, so a caller has to compare it after the
// same cast.
std::uint64_t CMyPartition::GetPartitionId(int disk, std::uint64_t start) {
    if (!checkDisk(disk)) return static_cast<std::uint64_t>(kStatusBadDisk);
    if (baseBlock_ == nullptr) return kNoBaseBlock;
    const PartitionRecord* r = findRecord(NewestBlock(), disk, start);
    return r ? r->identifier : 0;
}

std::uint64_t CMyPartition::LookupPartitionId(int disk, std::uint64_t start) { return GetPartitionId(disk, start); }

int CMyPartition::GetPartitionKind(int disk, std::uint64_t start) {
    if (!checkDisk(disk)) return kStatusBadDisk;
    if (baseBlock_ == nullptr) return kNoBaseBlock;
    const PartitionRecord* r = findRecord(NewestBlock(), disk, start);
    return r ? r->kind : 0;
}

// On a miss fileSystem is empty while the name and the sizes keep the caller's old values; look at
// the status before using them.
int CMyPartition::GetPartitionInfo(int disk, std::uint64_t start, std::string& name, std::uint64_t& sizeBytes,
                                   std::uint64_t& freeBytes, std::uint64_t& usedBytes, std::string& fileSystem) {
    if (!checkDisk(disk)) return kStatusBadDisk;
    fileSystem.clear();
    const PartitionRecord* r = findRecord(NewestBlock(), disk, start);
    if (r == nullptr) return kStatusNone;
    copyInfo(*r, name, sizeBytes, freeBytes, usedBytes, fileSystem);
    return kStatusDone;
}

int CMyPartition::GetRegionSectorCount(int disk, int regionType, std::uint64_t start, std::uint64_t& sectors) {
    if (!checkDisk(disk)) return kStatusBadDisk;
    if (regionType >= 0 && regionType < kRegionTypesWithRecords) {
        const PartitionRecord* r = findRecord(NewestBlock(), disk, start);
        sectors = r ? r->sectorCount : 0;
    } else {
        sectors = baseBlock_ ? baseBlock_->disks[disk].sectorCount : 0;
    }
    return kStatusDone;
}

// Reads the base block, so queued changes do not move the answer. A start of 2048 with 204800
// sectors ends at 206847. The test for a sum of zero keeps the unsigned subtraction from wrapping.
int CMyPartition::GetPartitionEndSector(int disk, std::uint64_t start, std::uint64_t& endSector) {
    if (!checkDisk(disk)) return kStatusBadDisk;
    const PartitionRecord* r = findRecord(baseBlock_.get(), disk, start);
    const std::uint64_t count = r ? r->sectorCount : 0;
    endSector = start + count == 0 ? 0 : start + count - 1;
    return 0;
}

// With a bad disk number or no table the answer is true, so what cannot be checked counts as a
// problem. A start without a record gives false.
bool CMyPartition::HasPartitionProblem(int disk, std::uint64_t start) {
    if (!checkDisk(disk) || baseBlock_ == nullptr) return true;
    const PartitionRecord* r = findRecord(NewestBlock(), disk, start);
    return r != nullptr && r->problem != 0;
}

// Walks with the shared partition cursor, so it must not be called inside a caller's own
// FirstPartition and NextPartition loop. The result is 1 even without a match; an empty name tells
// that case.
int CMyPartition::FindPartitionName(int disk, std::uint64_t sector, std::string& name) {
    name.clear();
    if (FirstPartition(disk) == kStatusBadDisk) return kStatusBadDisk;
    for (; !IsPartitionCursorEnd(); NextPartition()) {
        const std::uint64_t start = partitionCursor_->startSector;
        // The size test comes first because the subtraction is unsigned and would wrap for a
        // sector below the shift.
        const bool shiftedDown = sector >= kLegacyVolumeShift && start == sector - kLegacyVolumeShift;
        if (start == sector || shiftedDown || start == sector + kLegacyVolumeShift) {
            name = partitionCursor_->displayName;
            break;
        }
    }
    return 1;
}

int CMyPartition::FirstPartition(int disk) {
    if (!checkDisk(disk)) return kStatusBadDisk;
    // The cast is needed because the member holds a non-const pointer. The cursor points into the
    // block that is newest at this moment and does not own the record.
    partitionCursor_ = const_cast<PartitionRecord*>(firstOf(NewestBlock(), disk));
    return partitionCursor_ ? kStatusDone : kStatusNone;
}

int CMyPartition::NextPartition() {
    if (partitionCursor_ == nullptr) return kStatusNone;
    partitionCursor_ = partitionCursor_->next;
    return partitionCursor_ ? kStatusDone : kStatusNone;
}

bool CMyPartition::IsPartitionCursorEnd() const { return partitionCursor_ == nullptr; }

// True for an ended cursor as well, so a loop that stops on it cannot step past the end.
bool CMyPartition::IsLastPartition() const { return partitionCursor_ == nullptr || partitionCursor_->next == nullptr; }

int CMyPartition::GetCursorPartition(std::string& name, std::string& fileSystem, int& disk, std::uint8_t& inLayout,
                                     std::uint64_t& start) const {
    if (partitionCursor_ == nullptr) return kStatusNone;
    copyCursorRecord(*partitionCursor_, name, fileSystem, disk, inLayout, start);
    return kStatusDone;
}

int CMyPartition::FirstFoundPartition() {
    foundCursor_ = foundListHead_ ? foundListHead_->next : nullptr;
    return foundCursor_ ? 1 : 0;
}

int CMyPartition::NextFoundPartition() {
    if (foundCursor_ == nullptr) return kStatusNone;
    foundCursor_ = foundCursor_->next;
    return foundCursor_ ? kStatusDone : kStatusNone;
}

bool CMyPartition::IsFoundCursorEnd() const { return foundCursor_ == nullptr; }

bool CMyPartition::IsLastFoundPartition() const { return foundCursor_ == nullptr || foundCursor_->next == nullptr; }

int CMyPartition::GetCursorFoundPartition(std::string& name, std::string& fileSystem, int& disk, std::uint8_t& inLayout,
                                          std::uint64_t& start) const {
    if (foundCursor_ == nullptr) return kStatusNone;
    copyCursorRecord(*foundCursor_, name, fileSystem, disk, inLayout, start);
    return kStatusDone;
}

int CMyPartition::GetFoundPartitionCount() const {
    int count = 0;
    for (const PartitionRecord* r = foundListHead_ ? foundListHead_->next : nullptr; r != nullptr; r = r->next) ++count;
    return count;
}

// A missing record sets sectors to 0 and still returns kStatusDone, so 0 is the sign to check for.
int CMyPartition::GetFoundPartitionSectorCount(int disk, std::uint64_t start, std::uint64_t& sectors) {
    if (!checkDisk(disk)) return kStatusBadDisk;
    const PartitionRecord* r = findFoundRecord(disk, start);
    sectors = r ? r->sectorCount : 0;
    return kStatusDone;
}

// Unlike GetPartitionInfo, a miss leaves fileSystem as it was too.
int CMyPartition::GetFoundPartitionInfo(int disk, std::uint64_t start, std::string& name, std::uint64_t& sizeBytes,
                                        std::uint64_t& freeBytes, std::uint64_t& usedBytes, std::string& fileSystem) {
    if (!checkDisk(disk)) return kStatusBadDisk;
    const PartitionRecord* r = findFoundRecord(disk, start);
    if (r == nullptr) return kStatusNone;
    copyInfo(*r, name, sizeBytes, freeBytes, usedBytes, fileSystem);
    return kStatusDone;
}

int CMyPartition::GetFoundPartitionKind(std::uint64_t start) {
    for (const PartitionRecord* r = foundListHead_ ? foundListHead_->next : nullptr; r != nullptr; r = r->next)
        if (r->startSector == start) return r->kind;
    return 0;
}

// Divides by the largest fitting unit and keeps two decimals: 1610612736 bytes give "1.50 GB". The
// text is both stored in the argument and returned, so a call can stand directly inside another
// one.
std::string CMyPartition::FormatSize(std::string& text, double bytes) {
    static constexpr double kKilo = 1024.0;
    static constexpr double kMega = kKilo * 1024.0;
    static constexpr double kGiga = kMega * 1024.0;
    static constexpr double kTera = kGiga * 1024.0;
    // This is 2 to the 60th. No unit lies between TB and EB, so 2 to the 51st bytes read "2048.00
    // TB".
    static constexpr double kExa = kTera * 1024.0 * 1024.0;
    double quotient = bytes;
    const char* unit = " bite";
    if (bytes >= kExa) {
        quotient = bytes / kExa, unit = " EB";
    } else if (bytes > kTera) {
        quotient = bytes / kTera, unit = " TB";
    } else if (bytes >= kGiga) {
        quotient = bytes / kGiga, unit = " GB";
    } else if (bytes >= kMega) {
        quotient = bytes / kMega, unit = " MB";
    } else if (bytes >= kKilo) {
        quotient = bytes / kKilo, unit = " KB";
    }
    char number[64];
    std::snprintf(number, sizeof number, "%.2f", quotient);
    text = std::string(number) + unit;
    return text;
}

// Sets the cursor to the base block, not the newest; false means no table is loaded.
bool CMyPartition::ResetTableCursor() {
    tableCursor_ = baseBlock_.get();
    return tableCursor_ != nullptr;
}

// The combo box gets the name of each named disk in the newest block, whatever disk is passed.
// That argument picks just the text shown in the box, and only if the base block knows the disk.
int CMyPartition::FillDiskCombo(ComboTarget& combo, int disk) {
    if (!checkDisk(disk)) return kStatusBadDisk;
    const DiskTableBlock* newest = NewestBlock();
    if (newest == nullptr) return kStatusDone;
    for (const DiskRecord& record : newest->disks)
        if (!record.name.empty()) combo.AddString(record.name);
    bool known = false;
    for (const DiskRecord& record : baseBlock_->disks) known = known || record.diskNumber == disk;
    if (known && !newest->disks[disk].name.empty()) combo.SetWindowText(newest->disks[disk].name);
    return kStatusDone;
}

int CMyPartition::InsertBlankRows(ListTarget& list) {
    for (int row = 0; row < kBlankRows; ++row) list.InsertItem(list.GetItemCount(), "");
    return kStatusDone;
}

// A slot is written only when its letter is found free, so the caller must pass the array already
// zeroed.
int CMyPartition::GetFreeDriveLetters(char letters[24]) {
    for (int i = 0; i < kFreeLetterSlots; ++i) {
        const char letter = static_cast<char>('C' + i);
        // Clears the error left by earlier calls, so the test below sees what this open reports.
        platform::SetLastError(platform::kErrorSuccess);
        const platform::DeviceHandle volume =
            platform::OpenDevice(platform::volumeDeviceName(letter), platform::kGenericRead);
        // A failed open alone does not make a letter free: a volume that denies access still
        // exists. Just "file not found" means nothing has that letter.
        if (!volume && platform::GetLastError() == platform::kErrorFileNotFound) letters[i] = letter;
    }
    // The walk starts behind the base block, so its own records are not searched here.
    for (const DiskTableBlock* block = baseBlock_ ? baseBlock_->next.get() : nullptr; block != nullptr; block = block->next.get()) {
        for (const DiskRecord& disk : block->disks) {
            if (disk.diskNumber < 0 || disk.partitionList == nullptr) continue;
            for (const PartitionRecord* r = disk.partitionList->next; r != nullptr; r = r->next) {
                if (!r->hasDriveLetter()) continue;
                for (int i = 0; i < kFreeLetterSlots; ++i) {
                    if (letters[i] == r->displayName[0]) {
                        // The slot is set to 0 and the array is not closed up, so slot i keeps
                        // standing for the letter 'C' + i.
                        letters[i] = 0;
                        break;
                    }
                }
            }
        }
    }
    return kStatusDone;
}
