// The disk engine: every physical disk's geometry and layout, read into the
// disk table at start-up, and the queries through which every window reads it.
//
// The engine sees disks only through the platform layer. Its one instance,
// g_MyPartition, is set up by Init before any other use. The records it keeps
// are in DiskRecords.h, the table of them in DiskTable.h, the facts the scan
// gathers in StartupFacts.h and the operations' failure report in
// OperationErrors.h.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/common/ListTarget.h"
#include "engine/disk/DiskEngineTables.h"
#include "engine/disk/DiskRecords.h"
#include "engine/disk/DiskTable.h"
#include "engine/disk/FoundPartitionRows.h"
#include "engine/disk/PartitionSearch.h"
#include "platform/Device.h"
#include "platform/DiskStructures.h"
#include "platform/part/Ldm.h"

// Status results of the engine's calls.
inline constexpr int kStatusDone = 2;
inline constexpr int kStatusNone = 0;
inline constexpr int kStatusBadDisk = -1;
inline constexpr int kStatusNotStarted = -2;  // no worker thread could be started

struct DiskOperation;  // a queued disk operation (DiskOperation.h)
struct OperationParams;
struct RecoveryEntry;
struct OperationRun;  // the executor's parameters and the sign that it ended
namespace diskengine {
struct EditableLayout;  // a drive layout read for writing back
struct RecoveryStart;   // what a partition recovery starts from
}  // namespace diskengine

// What a scan worker is handed: the base block that the start-up scan or the
// rescan reads the disks into.
struct DiskScanParams {
    DiskTableBlock* baseBlock = nullptr;
};

class CMyPartition {
public:
    ~CMyPartition();

    // Table and lifetime.
    int Init();
    int InitDiskTable(DiskTableBlock* block);
    void FreeAll();
    [[noreturn]] void FatalOutOfMemory();
    DiskTableBlock* BaseBlock() const { return baseBlock_.get(); }
    DiskTableBlock* NewestBlock() const;

    // Start-up scan.
    int ReadOsVersion();
    int DetectGptSupport();
    int StartDiskScan();
    int ScanDisksThread(DiskScanParams* params);
    static int QueryDriveLayouts();
    static void LoadDisks(DiskTableBlock* block);
    int GetDiskCount();
    bool IsDiskPresent(int disk);
    bool IsDiskWritable(int disk);

    // Layout readers.
    int LoadMbrDisk(int disk, DiskTableBlock* block, int* count);
    int LoadWriteProtectedDisk(int disk, DiskTableBlock* block);
    int LoadUnknownDisk(int disk, DiskTableBlock* block);
    int LoadUnsupportedDynamicDisk(int disk, DiskTableBlock* block);
    // Offers to mend extended partitions whose EBR chain leads nowhere or
    // runs in a circle, in one question and one write (ChainFaults.h); a
    // question declined once is not asked again in this run.
    int CheckExtendedPartition(int disk);
    int LoadGptDisk(int disk, DiskTableBlock* block, int* count);
    int LoadGptDiskLegacy(int disk, DiskTableBlock* block, int* count);

    // Names, labels and gaps.
    int LoadVolumeInfo(int disk, DiskTableBlock* block);
    int ReadVolumeLabel(int disk, std::uint64_t startSector, std::string_view fileSystemName, int bytesPerSector,
                        std::string& label);
    // The same for a volume whose boot sector is read at `bootSector` (the
    // copy that stands for a lost one).
    int ReadVolumeLabelAt(int disk, std::uint64_t startSector, std::uint64_t bootSector,
                          std::string_view fileSystemName, int bytesPerSector, std::string& label);
    int GetVolumeDevicePath(int disk, std::string_view rootPath, std::uint64_t startSector, int bytesPerSector,
                            std::string& devicePath);
    bool IsDiskInBlock(int disk, DiskTableBlock* block);
    int AddUnallocatedRegions(int disk, DiskTableBlock* block);

    // Disk queries.
    std::string GetDiskName(int disk);
    // The style of the table a recovery of the found list's chosen records
    // onto `disk` writes (a new table's on a disk without a readable one), -1
    // when none can be written; and, for a new table, what chose its style.
    int RecoveryTableStyle(int disk);
    std::string RecoveryTableReason(int disk);
    // That style, the table the recovery starts from and the chosen
    // records' entries, as the recovery step reads and prepares them (a disk
    // of no style the recovery writes: its own table), through one handle
    // opened for reading only. `placing` false asks only which partitions
    // the recovery keeps: the entries are not looked at for where they go
    // (the logical drives found by their EBRs, the chain they replace).
    diskengine::RecoveryStart ReadRecoveryStart(int disk, bool placing = true);
    // The table a recovery that writes a table of `tableStyle` starts from;
    // null when the disk cannot be opened or its table read.
    std::unique_ptr<diskengine::EditableLayout> ReadRecoveryTable(int disk, int tableStyle);
    // What a recovery of a GPT disk writes of its GPT besides the entries
    // (see diskengine::gptRepairText); empty for any other disk.
    std::string RecoveryGptRepairs(int disk);
    std::uint64_t GetDiskId(int disk);
    std::int64_t GetDiskSectorCount(int disk);
    int GetDiskStyle(int disk);
    int GetPartitionCount(int disk);

    // Partition queries.
    std::uint64_t GetPartitionId(int disk, std::uint64_t start);
    std::uint64_t LookupPartitionId(int disk, std::uint64_t start);
    int GetPartitionKind(int disk, std::uint64_t start);
    int GetPartitionInfo(int disk, std::uint64_t start, std::string& name, std::uint64_t& sizeBytes,
                         std::uint64_t& freeBytes, std::uint64_t& usedBytes, std::string& fileSystem);
    int GetRegionSectorCount(int disk, int regionType, std::uint64_t start, std::uint64_t& sectors);
    int GetPartitionEndSector(int disk, std::uint64_t start, std::uint64_t& endSector);
    bool HasPartitionProblem(int disk, std::uint64_t start);
    int FindPartitionName(int disk, std::uint64_t sector, std::string& name);

    // Walk over one disk's records.
    int FirstPartition(int disk);
    int NextPartition();
    bool IsPartitionCursorEnd() const;
    bool IsLastPartition() const;
    int GetCursorPartition(std::string& name, std::string& fileSystem, int& disk, std::uint8_t& inLayout,
                           std::uint64_t& start) const;

    // Walk over the partitions that the lost-partition search found.
    PartitionRecord* FoundListHead() const { return foundListHead_.get(); }
    int FirstFoundPartition();
    int NextFoundPartition();
    bool IsFoundCursorEnd() const;
    bool IsLastFoundPartition() const;
    int GetCursorFoundPartition(std::string& name, std::string& fileSystem, int& disk, std::uint8_t& inLayout,
                                std::uint64_t& start) const;
    int GetFoundPartitionCount() const;
    int GetFoundPartitionSectorCount(int disk, std::uint64_t start, std::uint64_t& sectors);
    int GetFoundPartitionInfo(int disk, std::uint64_t start, std::string& name, std::uint64_t& sizeBytes,
                              std::uint64_t& freeBytes, std::uint64_t& usedBytes, std::string& fileSystem);
    int GetFoundPartitionKind(std::uint64_t start);

    // The found-partition list as the partition recovery composes a disk's
    // new layout in it, and the layout questions that label a search's finds.
    int InitFoundList(int disk);
    // Replaces the list with `records` in their order; a record without an
    // identifier gets a fresh one. 0, or -1 for a bad disk number.
    int SetFoundList(int disk, std::vector<PartitionRecord> records);
    void ClearFoundList();
    int ClipLastFoundToDisk(int disk);
    bool IsRangeOverlapping(std::uint64_t start, std::uint64_t end);
    int GetPartitionKindAt(int disk, std::uint64_t start);
    int GetRangeKind(int disk, std::uint64_t start);
    bool IsExistingPartition(int disk, std::uint64_t start, std::uint64_t end);
    int CopyExistingPartition(PartitionRecord& out, int disk, std::uint64_t start, std::uint64_t end);
    int CollectExistingStarts(int disk, std::uint64_t starts[128], int* count);
    int RequestSearchStop();
    bool IsBaseStartSector(int disk, std::uint64_t sector);

    // The lost-partition searches (PartitionSearch.h). Each starts its worker
    // over the range [rangeStart, rangeEnd] of the disk and returns 0, or -1
    // for a bad disk number; a range end past the disk means its last sector.
    int StartFullScan(FoundPartitionRows* resultList, SearchFlag* done, int disk, SearchCounter* progress,
                      SearchCounter* position, std::uint64_t rangeStart, std::uint64_t rangeEnd, SearchFlag* unfinished,
                      SearchFlag* running);
    int StartQuickScan(FoundPartitionRows* resultList, SearchFlag* done, int disk, SearchCounter* progress,
                       SearchCounter* position, std::uint64_t rangeStart, std::uint64_t rangeEnd,
                       SearchFlag* unfinished, SearchFlag* running);
    int StartRangeSearch(FoundPartitionRows* resultList, SearchFlag* done, int disk, SearchCounter* progress,
                         SearchCounter* position, std::uint64_t rangeStart, std::uint64_t rangeEnd,
                         SearchFlag* unfinished, SearchFlag* running);
    int StartExistingRangeList(FoundPartitionRows* resultList, SearchFlag* done, int disk, SearchCounter* progress,
                               SearchCounter* position, std::uint64_t rangeStart, std::uint64_t rangeEnd,
                               SearchFlag* unfinished, SearchFlag* running);

    // Others.
    static std::string FormatSize(std::string& text, double bytes);
    bool ResetTableCursor();
    int FillDiskCombo(ComboTarget& combo, int disk);
    static int InsertBlankRows(ListTarget& list);
    int GetFreeDriveLetters(char letters[24]);

private:
    bool checkDisk(int disk) const;
    const PartitionRecord* findRecord(const DiskTableBlock* block, int disk, std::uint64_t start) const;
    const PartitionRecord* findFoundRecord(int disk, std::uint64_t start) const;
    void scanFirstPass(DiskTableBlock* block);
    void dispatchDisk(int disk, DiskTableBlock* block, bool bootMark);
    void findSystemDisks(DiskTableBlock* block);
    int loadWholeDisk(int disk, DiskTableBlock* block, std::string_view displayName, std::string_view fileSystem,
                      std::int32_t kind, std::uint8_t usable);

    PartitionRecord* partitionCursor_ = nullptr;
    PartitionRecord* foundCursor_ = nullptr;
    RecordList foundListHead_;
    RecordList spareListHead_;
    DiskTableBlock* tableCursor_ = nullptr;
    std::unique_ptr<DiskTableBlock> baseBlock_;
    DiskScanParams scanParams_;
    struct SearchRequest {
        FoundPartitionRows* resultList;
        SearchFlag* done;
        int disk;
        SearchCounter* progress;
        SearchCounter* position;
        std::uint64_t rangeStart;
        std::uint64_t rangeEnd;
        SearchFlag* unfinished;
        SearchFlag* running;
    };
    int startSearch(int (*worker)(PartitionSearchParams*), const SearchRequest& request);
    PartitionSearchParams searchParams_;
    // Dynamic disks, the overview table, disk locking and the rescan.
public:
    // What the dynamic-disk loader hands each partition record it decodes.
    struct DynamicDiskContext {
        const platform::DeviceHandle& device;
        int disk;
        int style;
        std::uint32_t bytesPerSector;
        std::uint64_t sectorCount;
        std::uint64_t diskObjectId;
        const platform::part::PrivateHeader& header;
        PartitionRecord* head;
    };
    int LoadDynamicDisk(int disk, int style, std::uint32_t bytesPerSector, std::uint64_t sectorCount,
                        PartitionRecord* head, DiskTableBlock* block);
    int AddDynamicPartition(const DynamicDiskContext& context, platform::Bytes record, std::uint64_t& componentId);
    static int ReadMbrPrivateHeader(const platform::DeviceHandle& device, std::uint32_t bytesPerSector,
                                    std::uint64_t sectorCount, platform::part::PrivateHeader& header);
    static int ReadGptPrivateHeader(const platform::DeviceHandle& device, std::uint32_t bytesPerSector,
                                    std::uint64_t sectorCount, platform::part::PrivateHeader& header);
    static int FindDiskObjectId(const platform::DeviceHandle& device, std::uint32_t bytesPerSector,
                                std::uint64_t databaseStart, std::uint64_t databaseSize, std::string_view diskGuid,
                                std::uint64_t& objectId);
    static int FindComponentVolume(const platform::DeviceHandle& device, std::uint64_t databaseStart,
                                   std::uint64_t databaseSize, std::uint64_t componentId, std::uint32_t bytesPerSector,
                                   std::uint64_t& volumeId, std::uint8_t& found);
    static int FindVolumeDriveLetter(const platform::DeviceHandle& device, std::uint64_t volumeId,
                                     std::uint64_t databaseStart, std::uint64_t databaseSize,
                                     std::uint32_t bytesPerSector, char& letter);
    static int CompareTextNoCase(std::string_view a, std::string_view b, int count);

    // The overview table of the copy wizards.
    struct OverviewFields {
        std::int32_t disk = 0;
        std::uint64_t startSector = 0;
        std::uint64_t sectorCount = 0;
        std::int32_t kind = 0;
        std::uint8_t writable = 0;
        std::uint8_t usable = 0;
        std::uint8_t diskRow = 0;
        std::string name;
        std::string fileSystemName;
        std::string styleText;
    };
    int BuildOverview();
    int OverviewRowCount() const { return overviewCount_; }
    const OverviewRow* OverviewRowAt(int row) const;
    int GetOverviewRow(int row, OverviewFields& fields);
    int FindOverviewRow(int row, OverviewFields& fields);
    bool IsPartitionUsable(int disk, std::uint64_t start);
    int CountDataPartitions(int disk);
    // The partitions the layout readers counted on the disk, as the disk list
    // shows them (0 for a disk without a table).
    int GetDiskPartitionCount(int disk);
    int FillDiskList(ReportListTarget& list, int disk);
    int FindDiskByIndex(int disk);
    int InsertDiskRows(ListTarget& list, int disk);
    int CopyDiskName(int disk, std::string& name);
    int FirstListPartition(int disk);
    int NextListPartition();
    bool IsListCursorEnd() const { return listCursor_ == nullptr; }
    PartitionRecord* ListCursor() const { return listCursor_; }
    // The text of one column (0 name, 1 file system, 2 the partition's size,
    // 3 used, 4 free, 5 boot flag, 6 kind) of the record under the list
    // cursor.
    int AddPartitionRow(int disk, int column, std::string& out);

    // Holding disks for a queued operation, and reading them again after it.
    int LockDisks();
    int UnlockDisks();
    const LockedDiskEntry* LockedDisks() const { return lockedDisks_; }
    int StartRescan();
    int RescanDisksThread(DiskScanParams* params);
    int ReloadDisk(int disk, DiskTableBlock* block, int* count);
    int OpenDiskAndReadGeometry(int disk, DiskTableBlock* block);
    int GetBlockDiskStyle(int disk, DiskTableBlock* block);

    // Partition operations: the partition-table writers. Each works through
    // the drive-layout calls on a disk handle that the caller opened for
    // reading and writing and keeps open; 1 when the table was written (or
    // the partition is there already, or, deleting, was not there), else 0.
    // `mbrType`: the partition's MBR type, where it is not the one its file
    // system names (0).
    static int CreateMbrPartition(const platform::DeviceHandle& device, int disk, std::string_view letter,
                                  std::uint8_t primary, std::uint8_t bootIndicator, std::string_view fileSystem,
                                  std::uint64_t firstSector, std::uint64_t sectorCount, std::uint32_t bytesPerSector,
                                  std::uint64_t diskSectors, std::uint8_t mbrType = 0);
    // CreateMbrPartition of a partition copy's partition, which never asks:
    // none goes into or grows an extended partition whose chain is broken or
    // that is of Linux's type 0x85 (refused with the reason, nothing
    // written); a logical one goes in behind the chain, and an empty EBR at
    // the chain's end is replaced in the same layout write, as `notes` then
    // says (empty when nothing was). A layout write that fails is undone, and
    // `notes` says whether the table is as it was.
    static int CreateMbrPartitionForCopy(const platform::DeviceHandle& device, int disk, std::string_view letter,
                                         bool primary, std::string_view fileSystem, std::uint64_t firstSector,
                                         std::uint64_t sectorCount, std::uint32_t bytesPerSector,
                                         std::uint64_t diskSectors, std::vector<std::string>& notes);
    // The checks of CreateMbrPartition (of a primary partition or a logical
    // one), CreateMbrPartitionForCopy (`forCopy`) and
    // CreateGptPartition on the layout as it is now, with nothing written: 1
    // when that call would write the partition, else 0 with its report.
    static int CheckNewMbrPartition(const platform::DeviceHandle& device, int disk, bool primary, bool forCopy,
                                    std::string_view fileSystem, std::uint64_t firstSector, std::uint64_t sectorCount,
                                    std::uint32_t bytesPerSector, std::uint64_t diskSectors);
    static int CheckNewGptPartition(const platform::DeviceHandle& device, int disk, std::uint64_t firstSector,
                                    std::uint64_t sectorCount, std::uint32_t bytesPerSector);
    static int DeleteMbrPartition(const platform::DeviceHandle& device, int disk, std::uint64_t firstSector,
                                  std::uint32_t bytesPerSector, std::string_view letter);
    static int CreateGptPartition(const platform::DeviceHandle& device, int disk, std::string_view letter,
                                  std::uint64_t firstSector, std::uint64_t sectorCount, std::uint32_t bytesPerSector,
                                  std::uint8_t reserved, std::uint64_t diskSectors);
    static int DeleteGptPartition(const platform::DeviceHandle& device, int disk, std::uint64_t firstSector,
                                  std::uint32_t bytesPerSector, std::string_view letter);
    // Layout tests: whether [first, last] shares a sector with a partition
    // (a logical one from its EBR on; true too when the layout cannot be
    // read), whether a partition starts at `firstSector`, and the free slots
    // of the MBR's own table.
    static bool OverlapsDriveLayout(const platform::DeviceHandle& device, int disk, std::uint64_t firstSector,
                                    std::uint64_t lastSector, int gpt, std::uint32_t bytesPerSector);
    static bool PartitionStartsAt(const platform::DeviceHandle& device, int disk, std::uint64_t firstSector,
                                  std::uint32_t bytesPerSector);
    static int CountEmptyMbrSlots(const platform::DeviceHandle& device);
    // Whether an extended partition of the MBR's own table (0x05 or 0x0F)
    // holds `sector`; false when the layout cannot be read.
    static bool InExtendedPartition(const platform::DeviceHandle& device, std::uint64_t sector,
                                    std::uint32_t bytesPerSector);
    static bool HasEmptyMbrSlot(const platform::DeviceHandle& device);

    // Drive letters and mount points. A letter is 'A' to 'Z' (either case);
    // no call takes a letter that another volume holds.
    static int WaitForNewVolume(int* result);
    static bool FindPartitionVolume(int disk, std::uint64_t firstSector, char letter);
    static int AssignDriveLetter(const platform::DeviceHandle& device, int disk, std::uint64_t firstSector, int style,
                                 std::uint32_t bytesPerSector, char letter, std::uint8_t delay);
    static int ChangeDriveLetter(std::string_view currentDrive, std::string_view wantedDrive);
    // Takes a drive letter out of the system's volume table (its mount point,
    // or the bare DOS device of a vanished volume) and announces the removed
    // drive; 0 for a character that is no drive letter.
    static int RemoveDriveLetter(char letter);
    static int EjectVolume(char letter);
    static void NotifyDriveChange(std::uint32_t event, int driveIndex, std::uint32_t unitMask);
    static int EnableAutoMount();
    static int DropDeadDriveLetters();
    static void RunHiddenProcess(std::string_view commandLine);
    static bool IsMountvolPresent();
    static void GetMountHelperPath(std::string& path);
    static int PrepareVolumeMount(std::string_view volumeDevice, std::string_view volumeName);
    static bool IsLetterChar(char c);

    // Emptying a disk before a whole disk is copied onto it. The target is
    // never the system disk, the program's disk or `sourceDisk`.
    static int GetLayoutPartitionCount(const platform::DeviceHandle& device, int disk);
    static int RemoveDiskDriveLetters(const DiskTableBlock* block, int disk);
    static bool IsDriveLayoutReadable(const platform::DeviceHandle& device);
    static int DeleteAllPartitions(const platform::DeviceHandle& device, int disk, int style, int sourceDisk = -1);
    static int InitializeDiskGpt(const platform::DeviceHandle& device, int disk, int sourceDisk = -1);
    static int InitializeDiskMbr(const platform::DeviceHandle& device, int disk, int sourceDisk = -1);
    // A new, empty table of `style` (0 MBR, 1 GPT) on a disk that has none:
    // a partition recovery's first step there. Refused when the handle does
    // not lead to `disk` or the disk has a table.
    static int InitializeTablelessDisk(const platform::DeviceHandle& device, int disk, int style);

    // File-system size checks, run after the volume and gap passes of a scan
    // or rescan; each flags a record's problem (the first message stays).
    static int CheckFileSystemSize(int disk, DiskTableBlock* block);
    static int TestMinimumSize(int disk, DiskTableBlock* block);
    static int CheckPartitionBounds(int disk, DiskTableBlock* block);
    static void RunSizeChecks(int disk, DiskTableBlock* block);

    // The queue of disk operations: each queued operation appends a block
    // showing the layout as it will be afterwards. Queue functions answer 0
    // (the result byte says whether the operation was queued) or -1 for a
    // bad disk number.
    int QueuePartitionRecovery(int disk, int kind, std::string_view sizeText, std::uint8_t* result);
    int QueueCopyDisk(int sourceDisk, int targetDisk, int kind, std::uint64_t sectorCount, std::string_view sizeText,
                      std::uint8_t* result);
    int QueueCopyPartition(int sourceDisk, int kind, std::string_view sourceLabel, std::string_view sourceName,
                           std::string_view letterText, std::string_view fileSystemName, std::uint64_t sourceStart,
                           std::uint64_t sectorCount, int targetDisk, std::uint64_t targetStart,
                           std::uint64_t targetSize, int newKind, std::string_view ignoredText, int ignoredValue,
                           std::string_view sizeText, std::uint8_t* result);
    int DropNewestOperation();
    int DiscardPendingOperations();
    // The disks of the operation the executor runs next; its OperationKind,
    // or 0 when none is queued.
    int GetNextOperationDisks(int& sourceDisk, int& targetDisk) const;
    static int InitOperation(DiskOperation& operation);
    static PartitionRecord* CopyPartitionRecord(PartitionRecord* after, const PartitionRecord& source);
    char PickFreeDriveLetter();
    static int DriveLetterIndex(char letter);
    bool IsBaseDiskWritable(int disk);
    static void BlankPartitionRecord(PartitionRecord& record);
    static char FirstFreeDriveLetter();

    // The executor of the queued operation. The thread's end is awaited
    // before anything it uses (the queue, the locked disks) is let go.
    // The four counters are not used: the thread writes the shared ones.
    int StartOperationThread(std::atomic<std::uint64_t>* done, std::atomic<std::uint64_t>* range,
                             std::atomic<std::uint64_t>* copyDone, std::atomic<std::uint64_t>* copyRange,
                             std::atomic<bool>* busy, std::atomic<std::int32_t>* result);
    static int OperationThread(OperationParams* params);
    int ResetOperationThread();
    void WaitForOperationThread();

    // The recovery step: the disk's table made to hold exactly the chosen
    // partitions; 1 when every one was written, else 0 with the table as it
    // was before the step.
    static int RecoverPartitions(const OperationParams& params, const DiskTableBlock& block);
    static int DeletePartitionLayout(const platform::DeviceHandle& device, int disk, int style,
                                     std::uint32_t bytesPerSector, std::uint64_t diskSectors,
                                     const PartitionRecord* first, const RecoveryEntry* entries);

private:
    char pickFreeDriveLetter(std::string_view alsoTaken);
    void growCopyTarget(int sourceDisk, int targetDisk, PartitionRecord& head);
    void letterCopyTarget(DiskOperation& operation, PartitionRecord& head);
    DiskTableBlock* appendBlock(std::unique_ptr<DiskOperation> operation);
    std::shared_ptr<OperationRun> operationRun_;
    void nameDynamicPartition(const DynamicDiskContext& context, PartitionRecord& partition, std::uint64_t componentId);
    bool lockDisk(int disk);
    LockedDiskEntry lockedDisks_[kDiskSlots];
    std::unique_ptr<OverviewRow[]> overview_;
    int overviewCount_ = 0;
    PartitionRecord* listCursor_ = nullptr;
    DiskScanParams rescanParams_;
    // The repair questions the user declined, and the notices of faults
    // nothing is offered for: a rescan does not show them again in this run.
    std::set<std::string> declinedRepairs_;
};

extern CMyPartition g_MyPartition;
