// The overview table of the copy wizards: the disks and their records as they
// will be after the queued operations, flattened into ready-made rows; and the
// readers and list fills that the wizard pages use.
#include <cstdio>

#include "engine/common/ErrorBox.h"
#include "engine/disk/DiskRecords.h"
#include "engine/disk/DiskTable.h"
#include "engine/disk/MyPartition.h"
#include "engine/disk/StartupFacts.h"

// Turns the linked disk and partition records into a fixed table of text rows and reads them back
// by row index. BuildOverview must run first: it takes disk names and sizes from the base block
// and partitions from the newest one, and GetOverviewRow and FindOverviewRow then read the rows it
// left. The list fills skip that table and read the newest block directly. FirstListPartition and
// NextListPartition move a shared cursor, and AddPartitionRow gives the columns of the record
// under it. The selection globals feed the writable and usable answers of GetOverviewRow.
std::int32_t g_nSelectedDisk = 0;
std::uint64_t g_nSelectedStartSector = 0;
std::uint8_t g_bCopyConfirm = 0;

namespace {

constexpr const char* kSeparatorName = "______________________";
constexpr std::int32_t kActiveBootIndicator = 128;
// Matches the separator, disk row and separator that BuildOverview puts before a disk's
// partitions; InsertDiskRows has to add as many, or list rows and table rows drift apart.
constexpr int kLeadingDiskRows = 3;

const char* kindText(std::int32_t kind) {
    switch (kind) {
        case kKindPrimary: return "Primary";
        case kKindExtended: return "Extended";
        case kKindLogical: return "Logical";
        case kKindLost: return "Lost";
        case kKindUnallocated: return "Unallocated";
        case kKindUnregisteredVolume: return "Unregistered Volume";
        case kKindGptReserved: return "GPT Reserved Partition";
        case kKindGptBasicData: return "GPT Basic Data Partition";
        case kKindGptUnallocated: return "GPT Unallocated";
        case kKindDynamicDisk: return "Dynamic Disk";
        default: return "Raw";
    }
}

// The kind column of the copy wizard's list: gaps, raw records and anything
// unknown read "Unallocated".
const char* listKindText(std::int32_t kind) {
    // kKindUnallocated needs no case of its own, since the default gives the same text.
    switch (kind) {
        case kKindPrimary:
        case kKindExtended:
        case kKindLogical:
        case kKindLost:
        case kKindUnregisteredVolume:
        case kKindGptReserved:
        case kKindGptBasicData:
        case kKindGptUnallocated:
        case kKindDynamicDisk: return kindText(kind);
        default: return "Unallocated";
    }
}

// These short texts go into partition rows and must differ from those of DiskStyleText, because
// isDiskRowText tells the two sorts of row apart by the text alone.
const char* tableStyleText(std::int32_t style) {
    switch (style) {
        case kStyleBasicMbr: return "MBR";
        case kStyleBasicGpt: return "GPT";
        case kStyleDynamicMbr:
        case kStyleDynamicGpt: return "Dynamic";
        default: return "Raw";
    }
}

// kStyleUnreadable is in the list to bring in the default text, "RAW Disk". A partition row's
// "Raw" or "Dynamic" equals none of the texts, so it does not pass for a disk.
bool isDiskRowText(const std::string& text) {
    for (std::int32_t style : {kStyleBasicMbr, kStyleBasicGpt, kStyleDynamicMbr, kStyleDynamicGpt, kStyleUnreadable})
        if (text == DiskStyleText(style)) return true;
    return false;
}

// The byte count goes to the size text whole: single precision would round
// a large volume's size to another number than the chooser shows for it.
std::string sizeText(std::uint64_t bytes) {
    // Without this case FormatSize would write zero with two decimals and a unit.
    if (bytes == 0) return "0";
    std::string text;
    return CMyPartition::FormatSize(text, static_cast<double>(bytes));
}

// The disk number -1 keeps a separator from being taken for disk 0; the readers check for it
// before they index the disk array.
OverviewRow separatorRow() {
    OverviewRow row;
    row.name = kSeparatorName;
    row.diskNumber = -1;
    return row;
}

// Used space is what the file system reports, while sectorCount is the partition's own length. The
// free sectors are worked out from both, so they may differ from freeText, which comes straight
// from the record.
OverviewRow partitionRow(int disk, const PartitionRecord& r, std::uint32_t bytesPerSector, std::int32_t style) {
    OverviewRow row;
    row.name = r.displayName.empty() ? "(*)" : r.displayName;
    row.diskNumber = disk;
    row.inLayout = r.inLayout;
    row.fileSystemName = r.fileSystemName;
    row.tableSector = r.tableSector;
    row.startSector = r.startSector;
    row.endSector = r.endSector;
    row.sectorCount = r.sectorCount;
    // The division rounds down: 1300 used bytes in 512-byte sectors give 2. An unknown sector size
    // gives 0 in place of a division by zero.
    row.usedSectors = bytesPerSector == 0 ? 0 : r.usedBytes / bytesPerSector;
    // The counts are unsigned, so a record of 1000 sectors with 1200 used would wrap to a huge
    // number; it gets 0 free instead.
    row.freeSectors = row.sectorCount > row.usedSectors ? row.sectorCount - row.usedSectors : 0;
    row.sizeText = sizeText(r.sizeBytes);
    row.usedText = sizeText(r.usedBytes);
    row.freeText = sizeText(r.freeBytes);
    row.bootText = r.bootIndicator == kActiveBootIndicator ? "Active" : "None";
    row.kindText = kindText(r.kind);
    row.kind = r.kind;
    row.startSectorCopy = r.startSector;
    row.partitionNumber = r.partitionNumber;
    row.styleText = tableStyleText(style);
    return row;
}

}  // namespace

// Besides being shown, these texts mark disk rows for isDiskRowText. A new style needs its text
// here and its place in that function's list.
const char* DiskStyleText(std::int32_t style) {
    switch (style) {
        case kStyleBasicMbr: return "Basic MBR";
        case kStyleBasicGpt: return "Basic GPT";
        case kStyleDynamicMbr: return "Dynamic MBR";
        case kStyleDynamicGpt: return "Dynamic GPT";
        default: return "RAW Disk";
    }
}

// The array is allocated once and reused, so a row pointer from OverviewRowAt shows new contents
// after the next build. Clearing the rows first keeps a shorter table from showing the tail of a
// longer one. With no block loaded the table stays blank, and the result is still 1.
int CMyPartition::BuildOverview() {
    if (!overview_) overview_ = std::make_unique<OverviewRow[]>(kOverviewRows);
    for (int i = 0; i < kOverviewRows; ++i) overview_[i] = OverviewRow{};
    overviewCount_ = 0;
    const DiskTableBlock* newest = NewestBlock();
    if (newest == nullptr) return 1;
    // The table stops at its last row; a system that needs more shows the
    // disks that fit.
    const auto append = [&](OverviewRow row) {
        if (overviewCount_ < kOverviewRows) overview_[overviewCount_++] = std::move(row);
    };
    for (int disk = 0; disk < kDiskSlots; ++disk) {
        if (!IsDiskPresent(disk)) continue;
        const DiskRecord& base = baseBlock_->disks[disk];
        append(separatorRow());
        OverviewRow diskRow;
        diskRow.name = base.name;
        diskRow.diskNumber = base.diskNumber;
        diskRow.sectorCount = base.sizeBytes;
        diskRow.styleText = DiskStyleText(GetDiskStyle(disk));
        append(std::move(diskRow));
        append(separatorRow());
        const DiskRecord& record = newest->disks[disk];
        // A disk without a list still keeps its three leading rows.
        if (record.partitionList == nullptr) continue;
        for (const PartitionRecord* r = record.partitionList->next; r != nullptr; r = r->next)
            append(partitionRow(disk, *r, base.bytesPerSector, record.style));
    }
    return 1;
}

// The limit is the table's size and not the number of filled rows, so an index past the last
// filled row yields a blank row, not null.
const OverviewRow* CMyPartition::OverviewRowAt(int row) const {
    if (!overview_ || row < 0 || row >= kOverviewRows) return nullptr;
    return &overview_[row];
}

// The row supplies place, kind and texts, but writable and usable answer for the disk and
// partition in the selection globals. FindOverviewRow answers both for the row itself.
int CMyPartition::GetOverviewRow(int row, OverviewFields& fields) {
    const OverviewRow* r = OverviewRowAt(row);
    if (r == nullptr) return kStatusNone;
    fields.disk = r->diskNumber;
    fields.startSector = r->startSector;
    fields.kind = r->kind;
    fields.fileSystemName = r->fileSystemName;
    fields.styleText = r->styleText;
    fields.diskRow = isDiskRowText(r->styleText) ? 1 : 0;
    // The selection is set outside this function, so its range is checked before it serves as an
    // index.
    const bool selected = g_nSelectedDisk >= 0 && g_nSelectedDisk < kDiskSlots && baseBlock_ != nullptr;
    fields.writable = selected ? baseBlock_->disks[g_nSelectedDisk].writable : 0;
    fields.usable = IsPartitionUsable(g_nSelectedDisk, g_nSelectedStartSector) ? 1 : 0;
    return 1;
}

int CMyPartition::FindOverviewRow(int row, OverviewFields& fields) {
    const OverviewRow* r = OverviewRowAt(row);
    if (r == nullptr) return kStatusNone;
    // The box only reports: the fields are filled and 1 is returned even so. Separator rows, with
    // disk -1, bring it up too, as does a start sector of 2^63 or more, which turns negative in
    // the cast.
    if (r->diskNumber < 0 || static_cast<std::int64_t>(r->startSector) < 0)
        ShowErrorBox("Bad disk ID or partition offset.");
    fields.disk = r->diskNumber;
    fields.startSector = r->startSector;
    fields.sectorCount = r->sectorCount;
    fields.name = r->name;
    fields.fileSystemName = r->fileSystemName;
    fields.styleText = r->styleText;
    fields.kind = r->kind;
    fields.diskRow = isDiskRowText(r->styleText) ? 1 : 0;
    const bool known = r->diskNumber >= 0 && r->diskNumber < kDiskSlots && baseBlock_ != nullptr;
    fields.writable = known ? baseBlock_->disks[r->diskNumber].writable : 0;
    fields.usable = IsPartitionUsable(r->diskNumber, r->startSector) ? 1 : 0;
    return 1;
}

// Looks in the newest block, so queued operations count. A start with no record there is not
// usable.
bool CMyPartition::IsPartitionUsable(int disk, std::uint64_t start) {
    if (!checkDisk(disk) || baseBlock_ == nullptr) return false;
    const PartitionRecord* r = findRecord(NewestBlock(), disk, start);
    return r != nullptr && r->usable != 0;
}

// Logical partitions are not counted: two primary and three logical ones give 2.
int CMyPartition::CountDataPartitions(int disk) {
    if (!checkDisk(disk)) return kStatusBadDisk;
    const DiskTableBlock* newest = NewestBlock();
    if (newest == nullptr || newest->disks[disk].partitionList == nullptr) return 0;
    int count = 0;
    for (const PartitionRecord* r = newest->disks[disk].partitionList->next; r != nullptr; r = r->next)
        if (r->kind == kKindPrimary || r->kind == kKindGptBasicData) ++count;
    return count;
}

// Returns the count stored in the record, whereas GetPartitionCount walks the list.
int CMyPartition::GetDiskPartitionCount(int disk) {
    if (!checkDisk(disk)) return kStatusBadDisk;
    const DiskTableBlock* newest = NewestBlock();
    if (newest == nullptr || newest->disks[disk].diskNumber < 0) return 0;
    return newest->disks[disk].partitionCount;
}

// Adds one row at the end of the list; the index InsertItem returns is needed for the other
// columns. Disk 1 reads "Disk 1", "1", its size and its partition count. An absent disk adds
// nothing and also returns 0.
int CMyPartition::FillDiskList(ReportListTarget& list, int disk) {
    if (!checkDisk(disk)) return kStatusBadDisk;
    const DiskTableBlock* newest = NewestBlock();
    if (newest == nullptr || newest->disks[disk].diskNumber < 0) return 0;
    const DiskRecord& record = newest->disks[disk];
    const std::string number = std::to_string(disk);
    const int item = list.InsertItem(list.GetItemCount(), "Disk " + number);
    list.SetItemText(item, 1, number);
    std::string size;
    list.SetItemText(item, 2, FormatSize(size, static_cast<double>(record.sizeBytes)));
    list.SetItemText(item, 3, std::to_string(record.partitionCount));
    return 0;
}

// Slot 0 and "not found" both come back as 0, so a caller who needs to tell them apart has to
// check the disk some other way.
int CMyPartition::FindDiskByIndex(int disk) {
    if (!checkDisk(disk) || baseBlock_ == nullptr) return disk < 0 ? kStatusBadDisk : 0;
    for (int i = 0; i < kDiskSlots; ++i)
        if (baseBlock_->disks[i].diskNumber == disk) return i;
    return 0;
}

// Adds empty rows at the list's end, as many as BuildOverview would make for the disk: one with
// two partitions gets 3 + 2 = 5. The texts are left to the caller.
int CMyPartition::InsertDiskRows(ListTarget& list, int disk) {
    if (!checkDisk(disk)) return kStatusBadDisk;
    const DiskTableBlock* newest = NewestBlock();
    if (newest == nullptr || newest->disks[disk].diskNumber < 0) return kStatusDone;
    for (int i = 0; i < kLeadingDiskRows; ++i) list.InsertItem(list.GetItemCount(), "");
    if (newest->disks[disk].partitionList == nullptr) return kStatusDone;
    for (const PartitionRecord* r = newest->disks[disk].partitionList->next; r != nullptr; r = r->next)
        list.InsertItem(list.GetItemCount(), "");
    return kStatusDone;
}

// With no base block, name keeps what the caller had in it and the result is still 0.
int CMyPartition::CopyDiskName(int disk, std::string& name) {
    if (!checkDisk(disk)) return kStatusBadDisk;
    if (baseBlock_ != nullptr) name = baseBlock_->disks[disk].name;
    return 0;
}

// Points the cursor into the newest block without owning the record, so the walk must end before
// that block is freed. A bad disk number leaves the cursor where it was.
int CMyPartition::FirstListPartition(int disk) {
    if (!checkDisk(disk)) return kStatusBadDisk;
    const DiskTableBlock* newest = NewestBlock();
    const PartitionRecord* head = newest ? newest->disks[disk].partitionList.get() : nullptr;
    listCursor_ = head ? head->next : nullptr;
    return listCursor_ ? kStatusDone : kStatusNone;
}

int CMyPartition::NextListPartition() {
    if (listCursor_ == nullptr) return kStatusNone;
    listCursor_ = listCursor_->next;
    return listCursor_ ? kStatusDone : kStatusNone;
}

// Call it between FirstListPartition and the end of the walk, with the same disk, since that
// disk's sector size turns the record's sector count into bytes. Past the end, or for an unknown
// column, out stays unchanged and the result is 0.
int CMyPartition::AddPartitionRow(int disk, int column, std::string& out) {
    if (!checkDisk(disk)) return kStatusBadDisk;
    const PartitionRecord* r = listCursor_;
    if (baseBlock_ == nullptr || r == nullptr) return 0;
    switch (column) {
        case 0: out = r->displayName.empty() ? "(*)" : r->displayName; break;
        case 1: out = r->fileSystemName; break;
        // The partition's own size, as the wizard's last page and the disk
        // maps give it: a volume's file system may end short of its
        // partition, and its used and free space beside it are the file
        // system's.
        case 2: out = sizeText(r->sectorCount * g_DiskGeometry[disk].bytesPerSector); break;
        case 3: out = sizeText(r->usedBytes); break;
        case 4: out = sizeText(r->freeBytes); break;
        case 5: out = r->bootIndicator == kActiveBootIndicator ? "Active" : "None"; break;
        case 6: out = listKindText(r->kind); break;
        default: break;
    }
    return 0;
}
