// Emptying a disk before a whole disk is copied onto it: its drive letters
// taken away, its layout deleted, and a fresh empty MBR (with a new, non-zero
// disk signature) or GPT (with a new disk identifier and room for 128
// entries) made by the system.
//
// The disk that holds the system, the one that holds the program and the copy's
// source are never emptied, and a handle that leads to another disk than the
// one named, or that cannot tell which disk it leads to, is refused.
#include <string>

#include "engine/common/ErrorBox.h"
#include "engine/disk/DiskIo.h"
#include "engine/disk/DiskRecords.h"
#include "engine/disk/DiskSignature.h"
#include "engine/disk/DiskTable.h"
#include "engine/disk/EditableLayout.h"
#include "engine/disk/MyPartition.h"
#include "engine/disk/OperationErrors.h"
#include "engine/disk/RecoveryTable.h"
#include "engine/disk/StartupFacts.h"
#include "engine/disk/VolumeLocation.h"
#include "fs/FsErrorLog.h"
#include "platform/Guid.h"
#include "platform/System.h"

using namespace diskengine;

namespace {

constexpr std::uint32_t kGptEntries = 128;
constexpr std::uint32_t kLayoutDeletedPauseMs = 500;
constexpr const char* kDeleteAllTitle = "Delete all partition error!\r\n Description: \r\n";

struct InitTexts {
    const char* title;
    const char* caption;
};
constexpr InitTexts kGptTexts{"Initialize disk to GPT error!\r\n Description: \r\n", "Initialize disk to GPT error!"};
constexpr InitTexts kMbrTexts{"Initialize disk to MBR error!\r\n Description: \r\n", "Initialize disk to MBR error!"};

// The handle leads to the disk named. A handle that cannot say which disk it
// leads to is refused: it might be any.
bool leadsToDisk(const platform::DeviceHandle& device, int disk) {
    platform::StorageDeviceNumber number;
    return platform::StorageGetDeviceNumber(device, number) && number.DeviceNumber == static_cast<std::uint32_t>(disk);
}

// The disk behind the handle is the one named, and none that must be kept.
bool mayEmpty(const platform::DeviceHandle& device, int disk, int sourceDisk) {
    if (disk == g_nSystemDisk || disk == g_nProgramDisk || disk == sourceDisk) return false;
    return leadsToDisk(device, disk);
}

// Whose table may be made: a disk that may be emptied, or one that has no
// table at all (it holds no volume, so neither the system nor the program
// lives on it).
enum class InitCheck { Emptied, TableLess };

void reportInitFailure(const InitTexts& texts, std::string_view line) {
    g_strErrorTitle = texts.title;
    appendErrorLine(line);
    g_strErrorCaption = texts.caption;
}

int initializeDisk(const platform::DeviceHandle& device, int disk, int sourceDisk, bool gpt,
                   InitCheck check = InitCheck::Emptied) {
    const InitTexts& texts = gpt ? kGptTexts : kMbrTexts;
    if (disk < 0 || disk >= kDiskSlots) {
        reportInitFailure(texts, "Invalid disk ID.");
        return 0;
    }
    if (!device) {
        reportInitFailure(texts, "Invalid disk handle.");
        g_dwLastWriteError = platform::GetLastError();
        return 0;
    }
    const bool allowed = check == InitCheck::Emptied ? mayEmpty(device, disk, sourceDisk)
                                                     : leadsToDisk(device, disk) && !diskHasTable(device);
    if (!allowed) {
        reportInitFailure(texts, "This disk can not be initialized.");
        return 0;
    }
    platform::CreateDiskInformation create;
    if (gpt) {
        create.PartitionStyle = platform::kPartitionStyleGpt;
        create.Gpt.DiskId = platform::NewGuid();
        create.Gpt.MaxPartitionCount = kGptEntries;
    } else {
        create.PartitionStyle = platform::kPartitionStyleMbr;
        create.Mbr.Signature = NewMbrSignature();
    }
    const bool created = platform::DiskCreateDisk(device, create);
    if (!created) g_dwLastWriteError = platform::GetLastError();
    platform::DiskUpdateProperties(device);
    return created ? 1 : 0;
}

}  // namespace

int CMyPartition::GetLayoutPartitionCount(const platform::DeviceHandle& device, int /*disk*/) {
    if (!device) return 0;
    const auto edit = allocateLayout();
    if (!edit || !readLayout(device, *edit, true)) return 0;
    return static_cast<int>(edit->layout.PartitionCount);
}

int CMyPartition::RemoveDiskDriveLetters(const DiskTableBlock* block, int disk) {
    if (disk < 0 || disk >= kDiskSlots || block == nullptr) {
        ShowErrorBox("Invalid disk ID.");
        return -1;
    }
    // A letter that has moved to another volume since the snapshot stays.
    const std::uint64_t bytesPerSector = g_DiskGeometry[disk].bytesPerSector;
    const PartitionRecord* head = block->disks[disk].partitionList.get();
    for (const PartitionRecord* r = head ? head->next : nullptr; r != nullptr; r = r->next)
        if (r->hasDriveLetter() && volumeIsPartition(r->displayName[0], disk, r->startSector * bytesPerSector))
            RemoveDriveLetter(r->displayName[0]);
    return 1;
}

bool CMyPartition::IsDriveLayoutReadable(const platform::DeviceHandle& device) {
    if (!device) {
        ShowErrorBox("Invalid disk ID.");
        return false;
    }
    const auto edit = allocateLayout();
    return edit && readLayout(device, *edit, true);
}

int CMyPartition::DeleteAllPartitions(const platform::DeviceHandle& device, int disk, int style, int sourceDisk) {
    const bool gpt = style == 1;
    if (disk < 0 || disk >= kDiskSlots) {
        g_strErrorTitle = kDeleteAllTitle;
        appendErrorLine("Invalid disk ID.");
        g_strErrorCaption = "Delete all partition error!";
        return 0;
    }
    if (gpt && !g_bGptSupported) {
        reportFailure(kDeleteAllTitle, "This windows operating system DOES NOT support GPT partition style.",
                      "Delete partition error!");
        return 0;
    }
    if (!gpt && !IsDriveLayoutReadable(device)) {
        reportFailure(kDeleteAllTitle, "Get partition layout failed.", "Delete partition error!");
        return 0;
    }
    if (!device) return 0;
    if (!mayEmpty(device, disk, sourceDisk)) {
        reportFailure(kDeleteAllTitle, "This disk can not be emptied.", "Delete all partition error!");
        return 0;
    }
    if (!platform::DiskDeleteDriveLayout(device)) {
        g_dwLastWriteError = platform::GetLastError();
        return 0;
    }
    platform::DiskUpdateProperties(device);
    SettleAfterLayoutWrite(kLayoutDeletedPauseMs);
    // A disk left without any table is reported: the copy must not go on.
    const int initialized =
        gpt ? InitializeDiskGpt(device, disk, sourceDisk) : InitializeDiskMbr(device, disk, sourceDisk);
    platform::DiskUpdateProperties(device);
    if (initialized == 0) appendErrorLine("The disk was left without a partition table.");
    return initialized;
}

int CMyPartition::InitializeDiskGpt(const platform::DeviceHandle& device, int disk, int sourceDisk) {
    return initializeDisk(device, disk, sourceDisk, true);
}

int CMyPartition::InitializeDiskMbr(const platform::DeviceHandle& device, int disk, int sourceDisk) {
    return initializeDisk(device, disk, sourceDisk, false);
}

int CMyPartition::InitializeTablelessDisk(const platform::DeviceHandle& device, int disk, int style) {
    return initializeDisk(device, disk, -1, style == kStyleBasicGpt, InitCheck::TableLess);
}
