// The start-up disk scan: Windows version, GPT support, and the worker that
// enumerates the physical disks into the base block.
#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

#include "engine/common/ErrorBox.h"
#include "engine/disk/DiskConstants.h"
#include "engine/disk/DiskIo.h"
#include "engine/disk/DiskRecords.h"
#include "engine/disk/DiskTable.h"
#include "engine/disk/MyPartition.h"
#include "engine/disk/MyPartitionRecords.h"
#include "engine/disk/StartupFacts.h"
#include "platform/System.h"

using namespace diskengine;

namespace {

// Fills one slot of a shared block for each physical disk it can open, working on a thread of its
// own, and raises g_bScanDone at the end. StartDiskScan hands the block to ScanDisksThread, which
// classifies the disks into g_nPartitionStyle, loads geometry and records, sends each disk to a
// loader for its style, and then completes the writable ones. The passes share arrays indexed by
// disk number and reopen the disks themselves, so a later pass depends on what an earlier one
// stored. ReadOsVersion has to run before DetectGptSupport, which reads the version globals. Some
// failures, such as a disk held by another process, end the whole program.
constexpr std::uint32_t kDiskBusyExitCode = 32;
constexpr std::uint32_t kThreadStartExitCode = 88;
// The GPT check looks for LDM partitions among the first 120 entries.
constexpr std::uint32_t kLdmProbeEntries = 120;
constexpr std::uint8_t kLdmMbrType = 0x42;

char upperFirst(const std::string& path, char fallback) {
    if (path.empty()) return fallback;
    // The cast to unsigned char matters: toupper is undefined for negative values, which a plain
    // char above 127 can be. A path starting "c:" gives 'C'.
    return static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
}

// Asks the extended query first and the older one second; an extended answer with zero bytes per
// sector counts as a failure. A result of 0 makes QueryDriveLayouts skip the disk.
std::uint32_t sectorSizeOf(const platform::DeviceHandle& device) {
    platform::DiskGeometryEx geometryEx;
    if (platform::DiskGetDriveGeometryEx(device, geometryEx) && geometryEx.Geometry.BytesPerSector != 0)
        return geometryEx.Geometry.BytesPerSector;
    platform::DiskGeometry geometry;
    if (platform::DiskGetDriveGeometry(device, geometry)) return geometry.BytesPerSector;
    return 0;
}

bool holdsLdmEntry(const platform::part::GptRead& gpt) {
    // The table may hold fewer entries than the probe limit, so the smaller number bounds the
    // loop: 128 entries are probed up to index 119, 4 entries up to index 3.
    const std::size_t probed = std::min<std::size_t>(gpt.entries.size(), kLdmProbeEntries);
    for (std::size_t i = 0; i < probed; ++i) {
        const platform::Guid& type = gpt.entries[i].type;
        if (type == platform::kPartitionLdmMetadataGuid || type == platform::kPartitionLdmDataGuid) return true;
    }
    return false;
}

// A GPT disk as Windows takes it: a protective MBR and a whole GPT, the
// backup when the primary is damaged.
std::optional<platform::part::GptRead> gptOf(const platform::DeviceHandle& device, std::uint32_t bytesPerSector) {
    return platform::part::readGptDisk(sectorDiskOf(device, bytesPerSector, diskSectorCount(device, bytesPerSector)));
}

// Decides the style of a disk on which gptOf found no GPT. Just the first entry's type is looked
// at: 0x42 with a non-zero signature is dynamic, 0x07 is basic. With no entries, a non-zero
// signature still means a basic disk, and signature 0 means unreadable. A layout that cannot be
// read ends the program.
int classifyFromLayout(const platform::DeviceHandle& device) {
    const auto layout = queryDriveLayout(device);
    if (!layout) {
        ShowErrorBox("Get drive layout error.");
        platform::ExitProcess(kDiskBusyExitCode);
    }
    if (!layout->entries.empty())
        return layout->entries[0].mbrType == kLdmMbrType && layout->signature != 0 ? kStyleDynamicMbr : kStyleBasicMbr;
    return layout->signature != 0 ? kStyleBasicMbr : kStyleUnreadable;
}

}  // namespace

// Returns the major version, or 0 when the query fails, in which case the version globals keep
// their earlier values.
int CMyPartition::ReadOsVersion() {
    platform::OsVersionInfo info;
    if (!platform::GetVersionExA(info)) return 0;
    g_nOsMajorVersion = static_cast<std::int32_t>(info.MajorVersion);
    g_nOsMinorVersion = static_cast<std::int32_t>(info.MinorVersion);
    g_nOsServicePackMajor = info.ServicePackMajor;
    return g_nOsMajorVersion;
}

// The answer goes into g_bGptSupported; the return value is 1 either way. Version 6.0 qualifies at
// once, 5.2 needs service pack 1 or a 64-bit system, and 5.1 needs a 64-bit system. dispatchDisk
// later uses the flag to choose between the two GPT loaders.
int CMyPartition::DetectGptSupport() {
    bool supported = false;
    if (g_nOsMajorVersion >= 6) supported = true;
    else if (g_nOsMajorVersion == 5 && g_nOsMinorVersion == 2)
        supported = g_nOsServicePackMajor >= 1 || g_b64BitOs == 1;
    else if (g_nOsMajorVersion == 5 && g_nOsMinorVersion == 1) supported = g_b64BitOs == 1;
    g_bGptSupported = supported ? 1 : 0;
    return 1;
}

int CMyPartition::StartDiskScan() {
    // The block is lent, not handed over: baseBlock_ keeps ownership. The parameters live in a
    // member because the worker still uses their address after this method has returned, so this
    // object must outlive the scan.
    scanParams_.baseBlock = baseBlock_.get();
    DiskScanParams* params = &scanParams_;
    if (platform::StartThread([this, params] { ScanDisksThread(params); })) return 1;
    showThreadStartFailure(platform::GetLastError());
    platform::ExitProcess(kThreadStartExitCode);
}

int CMyPartition::QueryDriveLayouts() {
    // Every slot is reset first, so a disk that does not open or reports no sector size goes on as
    // basic MBR rather than with a style from an earlier run.
    for (std::int32_t& style : g_nPartitionStyle) style = kStyleBasicMbr;
    for (int disk = 0; disk < kDiskSlots; ++disk) {
        const platform::DeviceHandle device = openDiskForReading(disk);
        if (!device) continue;
        const std::uint32_t bytesPerSector = sectorSizeOf(device);
        if (bytesPerSector == 0) {
            // Only this disk stays unclassified; the ones after it are still read.
            ShowErrorBox("获取硬盘信息失败.");
            continue;
        }
        // GPT is tried first because classifyFromLayout can answer only with an MBR style or
        // unreadable.
        if (const auto gpt = gptOf(device, bytesPerSector))
            g_nPartitionStyle[disk] = holdsLdmEntry(*gpt) ? kStyleDynamicGpt : kStyleBasicGpt;
        else g_nPartitionStyle[disk] = classifyFromLayout(device);
    }
    return 1;
}

namespace diskengine {

// Ends the program after showing the reason, so LoadDisks never continues past it. A sharing
// violation blames another process; any other error gets the advice about administrator rights.
[[noreturn]] void refuseDisk(int disk, platform::Win32Error error) {
    std::string text;
    if (error == platform::kErrorSharingViolation)
        text = "The Process cannot access the Disk " + std::to_string(disk) +
               " because it is being used by another process. Please close other disk manage program and try again.";
    else
        text = "The Process cannot access the Disk " + std::to_string(disk) +
               ".Make sure that you log on as an administrator or as a member of the Administrators group,If you are "
               "using windows vista/win7/2008,make sure you open the program in administrator mode - right click on "
               "the icon and click on 'run as administrator'.";
    ShowErrorBox(text);
    platform::ExitProcess(kDiskBusyExitCode);
}

// Fills the disk's geometry from the drive; false when the drive gives none.
bool loadGeometry(const platform::DeviceHandle& device, DiskGeometryEntry& entry, std::uint64_t& sizeBytes) {
    platform::DiskGeometryEx geometryEx;
    if (platform::DiskGetDriveGeometryEx(device, geometryEx) && geometryEx.Geometry.BytesPerSector != 0) {
        const auto& g = geometryEx.Geometry;
        sizeBytes = geometryEx.DiskSize;
        entry = {g.Cylinders, g.TracksPerCylinder, g.SectorsPerTrack, g.BytesPerSector, sizeBytes / g.BytesPerSector};
        return true;
    }
    platform::DiskGeometry g;
    // The zero test also protects the division by the sector size below.
    if (!platform::DiskGetDriveGeometry(device, g) || g.BytesPerSector == 0) return false;
    // The older query reports no total size, so it is worked out from the geometry: 1000 cylinders
    // of 255 tracks with 63 sectors of 512 bytes give 8,225,280,000 bytes, or 16,065,000 sectors.
    sizeBytes = g.Cylinders * g.TracksPerCylinder * g.SectorsPerTrack * g.BytesPerSector;
    entry = {g.Cylinders, g.TracksPerCylinder, g.SectorsPerTrack, g.BytesPerSector, sizeBytes / g.BytesPerSector};
    return true;
}

}  // namespace diskengine

namespace {

void loadOneDisk(int disk, const platform::DeviceHandle& device, DiskRecord& record) {
    record.writable = platform::DiskIsWritable(device) ? 1 : 0;
    // Set before the geometry is read, because a number of 0 or more is what marks the slot as
    // present; a disk without geometry must still be counted.
    record.diskNumber = disk;
    record.identifier = makeIdentifier();
    std::uint64_t sizeBytes = 0;
    DiskGeometryEntry& geometry = g_DiskGeometry[disk];
    if (!loadGeometry(device, geometry, sizeBytes)) {
        // Present but unreadable: it gets a whole-disk record, and the disks
        // after it are loaded as usual.
        record.style = kStyleUnreadable;
        return;
    }
    record.cylinders = geometry.cylinders;
    record.tracksPerCylinder = geometry.tracksPerCylinder;
    record.sectorsPerTrack = geometry.sectorsPerTrack;
    record.bytesPerSector = geometry.bytesPerSector;
    record.sizeBytes = sizeBytes;
    record.sectorCount = sizeBytes / geometry.bytesPerSector;
    record.layoutEntryCount = 0;
    // The layout is queried here just to see whether it can be read. The style itself comes from
    // QueryDriveLayouts, which must have run before.
    if (queryDriveLayout(device)) {
        record.style = g_nPartitionStyle[disk];
        // Sector sizes must be multiples of 512: 4096 passes, while 520 ends the program.
        if (geometry.bytesPerSector % 512 != 0) {
            ShowErrorBox("获得硬盘颗粒参数失败");
            platform::ExitProcess(kBadSectorSizeExitCode);
        }
    } else {
        record.style = kStyleUnreadable;
    }
    record.name = "Disk " + std::to_string(disk);
}

}  // namespace

void CMyPartition::LoadDisks(DiskTableBlock* block) {
    // Clearing the geometry leaves a sector size of 0 for disks that do not load, which the later
    // passes test for.
    for (DiskGeometryEntry& entry : g_DiskGeometry) entry = DiskGeometryEntry{};
    for (int disk = 0; disk < kDiskSlots; ++disk) {
        const platform::DeviceHandle device = openDiskForReading(disk);
        if (!device) {
            // The error code has to be fetched before another system call can replace it. Sharing
            // and access errors mean the disk is there but closed to us, so the program stops;
            // other errors just skip the number.
            const platform::Win32Error error = platform::GetLastError();
            if (error == platform::kErrorSharingViolation || error == platform::kErrorAccessDenied)
                refuseDisk(disk, error);
            continue;
        }
        loadOneDisk(disk, device, block->disks[disk]);
    }
}

bool CMyPartition::checkDisk(int disk) const {
    if (disk >= 0 && disk < kDiskSlots) return true;
    ShowErrorBox("Invalid disk ID.");
    return false;
}

bool CMyPartition::IsDiskPresent(int disk) {
    if (!checkDisk(disk) || baseBlock_ == nullptr) return false;
    return baseBlock_->disks[disk].diskNumber >= 0;
}

bool CMyPartition::IsDiskWritable(int disk) {
    if (!checkDisk(disk) || baseBlock_ == nullptr) return false;
    return baseBlock_->disks[disk].writable != 0;
}

// Counts occupied slots, which is not the highest disk number plus one: with disks 0 and 2 present
// the result is 2. Without a base block it is 0.
int CMyPartition::GetDiskCount() {
    int count = 0;
    for (int disk = 0; disk < kDiskSlots; ++disk)
        if (IsDiskPresent(disk)) ++count;
    return count;
}

// The order of the tests decides the loader: write protection comes first, then the sector size,
// and only then the style. The basic loaders also need the style in the newest block's record to
// fit, so a disk recorded as unreadable goes to LoadUnknownDisk. So does a basic MBR disk without
// the boot mark, whereas GPT and dynamic disks do not need the mark.
void CMyPartition::dispatchDisk(int disk, DiskTableBlock* block, bool bootMark) {
    const std::uint32_t bytesPerSector = g_DiskGeometry[disk].bytesPerSector;
    const std::int32_t style = g_nPartitionStyle[disk];
    const std::int32_t recordStyle = NewestBlock()->disks[disk].style;
    int count = 0;
    if (!IsDiskWritable(disk)) {
        LoadWriteProtectedDisk(disk, block);
    } else if (!usableSectorSize(bytesPerSector)) {
        LoadUnknownDisk(disk, block);
    } else if (style == kStyleDynamicMbr || style == kStyleDynamicGpt) {
        LoadDynamicDisk(disk, style, bytesPerSector, g_DiskGeometry[disk].totalSectors,
                        block->disks[disk].partitionList.get(), block);
    } else if ((style == kStyleBasicMbr || style == kStyleBasicGpt) && recordStyle == kStyleBasicGpt) {
        if (g_bGptSupported) LoadGptDisk(disk, block, &count);
        else LoadGptDiskLegacy(disk, block, &count);
    } else if ((style == kStyleBasicMbr || style == kStyleBasicGpt) && recordStyle == kStyleBasicMbr && bootMark) {
        CheckExtendedPartition(disk);
        LoadMbrDisk(disk, block, &count);
    } else {
        LoadUnknownDisk(disk, block);
    }
}

void CMyPartition::scanFirstPass(DiskTableBlock* block) {
    for (int disk = 0; disk < kDiskSlots; ++disk) {
        bool bootMark = false;
        {
            // The inner braces close this handle before dispatchDisk runs, so the loaders do not
            // work while it is still open.
            const platform::DeviceHandle device = openDiskForReading(disk);
            if (!device) continue;
            const std::uint32_t bytesPerSector = g_DiskGeometry[disk].bytesPerSector;
            // A disk without geometry is read as if it had 512-byte sectors. A failed read leaves
            // the boot mark false, and the disk is still dispatched.
            const auto sector = readBytes(device, 0, 512, bytesPerSector ? bytesPerSector : 512);
            bootMark = sector && (*sector)[510] == 0x55 && (*sector)[511] == 0xAA;
        }
        dispatchDisk(disk, block, bootMark);
    }
}

// Searches the disks in ascending order and stops at the first partition showing the letter;
// without a match the disk number is left as it was. Each walk starts behind the list head, which
// holds no partition, so every present disk must have a head.
void CMyPartition::findSystemDisks(DiskTableBlock* block) {
    const auto findLetter = [&](char letter, std::int32_t& diskOut) {
        for (int disk = 0; disk < kDiskSlots; ++disk) {
            if (block->disks[disk].diskNumber < 0) continue;
            for (const PartitionRecord* r = block->disks[disk].partitionList->next; r != nullptr; r = r->next) {
                if (r->hasDriveLetter() && std::toupper(static_cast<unsigned char>(r->displayName[0])) == letter) {
                    diskOut = disk;
                    return;
                }
            }
        }
    };
    findLetter(g_chSystemDrive, g_nSystemDisk);
    findLetter(g_chProgramDrive, g_nProgramDisk);
}

int CMyPartition::ScanDisksThread(DiskScanParams* params) {
    DiskTableBlock* block = params->baseBlock;
    g_chSystemDrive = 'c';
    g_chProgramDrive = 'c';
    g_chSystemDrive = upperFirst(platform::GetSystemDirectoryA(), g_chSystemDrive);
    g_chProgramDrive = upperFirst(platform::GetModuleFileNameA(), g_chProgramDrive);
    // These three passes must keep their order: LoadDisks copies the styles found by
    // QueryDriveLayouts, and the first pass chooses loaders from the records and geometry that
    // LoadDisks stored.
    QueryDriveLayouts();
    LoadDisks(block);
    scanFirstPass(block);
    for (int disk = 0; disk < kDiskSlots; ++disk) {
        const DiskRecord& record = block->disks[disk];
        // Absent, write-protected and odd-sector disks keep what the first pass gave them.
        if (record.diskNumber < 0 || !record.writable || !usableSectorSize(g_DiskGeometry[disk].bytesPerSector))
            continue;
        LoadVolumeInfo(disk, block);
        AddUnallocatedRegions(disk, block);
        // Walks the disk's partition list, so it comes after the steps that build it.
        RunSizeChecks(disk, block);
    }
    findSystemDisks(block);
    // Raised last, once the table and both disk numbers have been worked out.
    g_bScanDone = 1;
    return 1;
}
