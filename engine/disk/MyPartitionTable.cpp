// The engine object, its disk table blocks and the fatal exits.
#include <new>

#include "engine/common/ErrorBox.h"
#include "engine/disk/DiskOperation.h"
#include "engine/disk/DiskRecords.h"
#include "engine/disk/DiskTable.h"
#include "engine/disk/MyPartition.h"
#include "engine/disk/MyPartitionRecords.h"
#include "engine/disk/OperationErrors.h"
#include "engine/disk/StartupFacts.h"
#include "fs/FsErrorLog.h"
#include "platform/System.h"

using namespace diskengine;

// One shared engine object; its destructor runs FreeAll, so the tables are also released when the
// program ends normally.
CMyPartition g_MyPartition;

std::int32_t g_nOsMajorVersion = 0;
std::int32_t g_nOsMinorVersion = 0;
std::int32_t g_nOsServicePackMajor = 0;
std::uint8_t g_bGptSupported = 0;
std::int32_t g_b64BitOs = 0;
std::int32_t g_nPartitionStyle[kDiskSlots] = {};
// Zeroed until Init fills in the defaults; FindPartitionVolume returns false for a disk whose
// sector size is still 0.
DiskGeometryEntry g_DiskGeometry[kDiskSlots] = {};
char g_chSystemDrive = 'c';
char g_chProgramDrive = 'c';
std::int32_t g_nSystemDisk = 0;
std::int32_t g_nProgramDisk = 0;
std::atomic<std::uint8_t> g_bScanDone{0};

namespace {

constexpr std::uint32_t kFatalInitExitCode = 99;
constexpr std::uint32_t kOutOfMemoryExitCode = 0;
constexpr std::uint32_t kDefaultBytesPerSector = 512;
constexpr std::uint32_t kDefaultSectorsPerTrack = 63;
constexpr std::uint32_t kDefaultTracksPerCylinder = 255;

}  // namespace

void FatalOutOfMemory() {
    g_strErrorText = "Can Not Get Enough Memory!Process Will Exit!";
    g_bOperationFailed = 1;
    platform::ExitProcess(kOutOfMemoryExitCode);
}

// The leading :: picks the free function; without it this member would call itself without end.
void CMyPartition::FatalOutOfMemory() { ::FatalOutOfMemory(); }

CMyPartition::~CMyPartition() { FreeAll(); }

// Resets a block in place and drops the newer blocks behind it together with its own operation. Of
// each disk record only the partition count survives: it is set aside first, because assigning a
// fresh DiskRecord overwrites it.
int CMyPartition::InitDiskTable(DiskTableBlock* block) {
    for (DiskRecord& disk : block->disks) {
        const std::int32_t keptCount = disk.partitionCount;
        disk = DiskRecord{};
        disk.partitionCount = keptCount;
        disk.style = kStyleBasicMbr;
    }
    block->next.reset();
    block->operation.reset();
    block->previous = nullptr;
    return 1;
}

int CMyPartition::Init() {
    // The nothrow form returns null on failure, which the check below relies on; a plain new would
    // throw past it.
    baseBlock_.reset(new (std::nothrow) DiskTableBlock{});
    if (baseBlock_ == nullptr) {
        ShowErrorBox("Could not get enough memory.");
        platform::ExitProcess(kFatalInitExitCode);
    }
    InitDiskTable(baseBlock_.get());
    for (int disk = 0; disk < kDiskSlots; ++disk) {
        // These defaults make a cylinder of 255 * 63 * 512 = 8,225,280 bytes.
        g_DiskGeometry[disk] = {0, kDefaultTracksPerCylinder, kDefaultSectorsPerTrack, kDefaultBytesPerSector, 0};
        DiskRecord& record = baseBlock_->disks[disk];
        record.diskNumber = -1;
        // Replaces the basic MBR style InitDiskTable has just set, so a slot starts out
        // unreadable, with disk number -1.
        record.style = kStyleUnreadable;
        record.partitionList = newHead();
    }
    foundListHead_ = newHead();
    spareListHead_ = newHead();
    return kStatusDone;
}

// Null only when there is no base block, as before Init or after FreeAll.
DiskTableBlock* CMyPartition::NewestBlock() const {
    DiskTableBlock* block = baseBlock_.get();
    while (block != nullptr && block->next != nullptr) block = block->next.get();
    return block;
}

DiskTableBlock::DiskTableBlock() = default;

// Blocks are cut off from the newest end, so each one dies with an empty next; a chain left to
// free itself would nest one destructor call per block. With A, B and C linked in that order, C
// goes first, then B. The reset goes through previous, which must therefore point to the block's
// owner.
DiskTableBlock::~DiskTableBlock() {
    // Each block frees its operation and its disks' record lists as it goes.
    while (next != nullptr) {
        DiskTableBlock* newest = next.get();
        while (newest->next != nullptr) newest = newest->next.get();
        newest->previous->next.reset();
    }
}

void CMyPartition::FreeAll() {
    // Queued operations go with their blocks, once no executor reads them.
    DiscardPendingOperations();
    operationRun_.reset();
    baseBlock_.reset();
    foundListHead_.reset();
    spareListHead_.reset();
    // Cleared along with the records, so that no cursor keeps an address from a freed block or
    // list.
    partitionCursor_ = nullptr;
    foundCursor_ = nullptr;
    tableCursor_ = nullptr;
    declinedRepairs_.clear();
}
