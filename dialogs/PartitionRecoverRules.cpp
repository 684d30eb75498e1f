/*
 * Holds the wizard's decisions as free functions without shared state: each answer follows from
 * the arguments, so the window code can call them in any order. Disk styles and region kinds come
 * in as the engine's numbers, and the answers go out as a search plan, a row state or a finished
 * sentence. The note functions return an empty string when there is nothing to say, which
 * ReviewCaption relies on to leave them out.
 */
#include "dialogs/PartitionRecoverRules.h"

#include "dialogs/DiskRangeChoice.h"
#include "engine/disk/DiskRecords.h"
#include "engine/disk/MyPartitionRecords.h"

bool IsDynamicDiskStyle(int style) { return style == kStyleDynamicMbr || style == kStyleDynamicGpt; }

bool MaySearchDiskStyle(int style, bool gptSupported) {
    // Tested first, so GPT support cannot let a dynamic GPT disk through.
    if (IsDynamicDiskStyle(style)) return false;
    return style != kStyleBasicGpt || gptSupported;
}

SearchPlan PlanPartitionSearch(bool quickScan, bool wholeDisk, int rangeKind, std::uint64_t rangeStart,
                               std::uint64_t rangeEnd, std::uint64_t diskSectors) {
    const SearchPlan wholeQuick{SearchStarter::QuickScan, 0, diskSectors};
    // A full scan ignores `rangeKind`; only the bounds matter to it.
    if (!quickScan) {
        if (wholeDisk) return {SearchStarter::FullScan, 0, diskSectors};
        return {SearchStarter::FullScan, rangeStart, rangeEnd};
    }
    // A raw region drops the picked bounds: a quick scan of 2048 to 4095 on a disk of 1000000
    // sectors is planned as 0 to 1000000.
    if (wholeDisk || rangeKind == kKindRaw) return wholeQuick;
    // Ranges that begin in lost or unallocated space are searched; a range that begins in any
    // other kind goes to ExistingRangeList with the same bounds.
    if (rangeKind == kKindGptUnallocated || rangeKind == kKindLost || rangeKind == kKindUnallocated)
        return {SearchStarter::RangeSearch, rangeStart, rangeEnd};
    return {SearchStarter::ExistingRangeList, rangeStart, rangeEnd};
}

const char* RowStateAfterClick(bool overlapsTicked, int kindAtStart, bool foundByBackup) {
    // Overlap comes before the kind, so a row that overlaps a ticked one is never called existing,
    // even where a partition starts at its first sector.
    if (overlapsTicked) return kRowOverlapped;
    if (kindAtStart == kKindPrimary || kindAtStart == kKindLogical || kindAtStart == kKindGptBasicData)
        return kRowExisting;
    return foundByBackup ? kRowFoundByBackup : kRowDeletedLost;
}

std::string ReviewCaption(bool searchStopped, const char* newTableStyle, const std::vector<std::string>& fromBackup,
                          const std::string& styleReason, const std::vector<std::string>& notes) {
    std::string caption = "New layout review :";
    if (searchStopped) caption += " The search was stopped: the list may be incomplete.";
    if (newTableStyle != nullptr) {
        caption += std::string(" The disk has no partition table: a new ") + newTableStyle + " table is written";
        caption += styleReason.empty() ? "." : " (" + styleReason + ").";
    }
    if (!fromBackup.empty()) {
        caption += " Boot sector written from its backup:";
        for (std::size_t i = 0; i < fromBackup.size(); ++i) {
            // FAT labels are padded with blanks.
            const std::string& name = fromBackup[i];
            // "DATA   " has its last non-blank at index 3, so 4 characters stay. For a name of
            // blanks only, the search returns npos, and adding 1 wraps to 0, which gives an empty
            // name instead of an exception.
            caption += (i == 0 ? " " : ", ") + name.substr(0, name.find_last_not_of(' ') + 1);
        }
        caption += ".";
    }
    for (const std::string& note : notes)
        if (!note.empty()) caption += " " + note;
    return caption;
}

namespace {

// "`one`A." or "`many`A; B.", empty for no items.
std::string ListNote(const char* one, const char* many, const std::vector<std::string>& items) {
    if (items.empty()) return {};
    std::string note = items.size() == 1 ? one : many;
    for (std::size_t i = 0; i < items.size(); ++i) note += (i == 0 ? "" : "; ") + items[i];
    return note + ".";
}

}  // namespace

std::string CorrectedEntriesNote(const std::vector<std::string>& corrected) {
    return ListNote("Entry corrected to its file system: ", "Entries corrected to their file systems: ", corrected);
}

std::string DeletedPartitionsNote(const std::vector<std::string>& deleted) {
    return ListNote("Partition deleted: ", "Partitions deleted: ", deleted);
}

std::string RefusedLayoutNote(const std::string& refusal) {
    return refusal.empty() ? std::string() : "Finish refuses this layout and writes nothing: " + refusal;
}

std::string GroupThousands(std::uint64_t value) {
    const std::string digits = std::to_string(value);
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in wherever a multiple of three digits is left: 1234567 gets one at i = 1
        // (6 left) and at i = 4 (3 left). The test on `i` keeps 123456 from starting with a comma.
        if (i != 0 && (digits.size() - i) % 3 == 0) grouped += ',';
        grouped += digits[i];
    }
    return grouped;
}

std::string SearchProgressText(std::uint64_t done, std::uint64_t total, std::uint64_t lba) {
    return GroupThousands(done) + " of " + GroupThousands(total) + " sectors. Scanning LBA: " + std::to_string(lba);
}

int SearchProgressPercent(std::uint64_t done, std::uint64_t total) {
    if (total == 0) return 0;
    // Dividing as doubles avoids `done * 100`, which could wrap in 64 bits.
    const double percent = static_cast<double>(done) / static_cast<double>(total) * 100.0;
    // Caps a count that ran past its total, and does so before the cast, so the value always fits
    // an int. 2 of 3 gives 66.
    if (percent >= 100.0) return 100;
    return static_cast<int>(percent);
}

bool IsExplorableFileSystem(std::string_view fileSystem) {
    return fileSystem == "FAT32" || fileSystem == "FAT16" || fileSystem == "FAT" || fileSystem == "NTFS";
}

std::optional<std::uint64_t> ExplorerByteOffset(std::string_view firstLba, std::uint32_t bytesPerSector) {
    const std::int64_t lba = ParseLbaText(firstLba);
    // Both tests must precede the lines below: the cast needs a non-negative LBA and the division
    // a sector size other than 0.
    if (lba < 0 || !diskengine::usableSectorSize(bytesPerSector)) return std::nullopt;
    const auto first = static_cast<std::uint64_t>(lba);
    // Checked by division because the product itself would wrap unnoticed. LBA 2048 with 512-byte
    // sectors passes and gives 1048576.
    if (first > UINT64_MAX / bytesPerSector) return std::nullopt;
    return first * bytesPerSector;
}
