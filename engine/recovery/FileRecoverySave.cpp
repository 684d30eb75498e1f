// The starters of Save Files, and the check that keeps a save off the data
// it recovers.
#include <optional>
#include <utility>

#include "engine/common/WorkerStart.h"
#include "engine/recovery/FileRecovery.h"
#include "platform/Device.h"
#include "platform/System.h"
#include "platform/Volumes.h"

namespace {

// Where a volume or disk lies: its disk and its byte range on it.
struct DiskStretch {
    std::uint32_t disk = 0;
    std::uint64_t begin = 0;
    std::uint64_t end = 0;  // past the last byte
};

std::optional<DiskStretch> StretchOf(std::string_view devicePath) {
    const platform::DeviceHandle device = platform::OpenDevice(devicePath, platform::kGenericRead);
    platform::StorageDeviceNumber number;
    if (!device.valid() || !platform::StorageGetDeviceNumber(device, number)) return std::nullopt;
    DiskStretch stretch{number.DeviceNumber, 0, ~0ULL};
    platform::PartitionInformationEx partition;
    if (platform::DiskGetPartitionInfoEx(device, partition) && partition.PartitionLength != 0) {
        stretch.begin = partition.StartingOffset;
        stretch.end = partition.StartingOffset + partition.PartitionLength;
    }
    return stretch;
}

bool IsDiskPath(std::string_view path) {
    constexpr std::string_view kDiskPrefix = "\\\\.\\PHYSICALDRIVE";
    return path.size() > kDiskPrefix.size() &&
           platform::CompareStringIgnoreCase(path.substr(0, kDiskPrefix.size()), kDiskPrefix) == platform::kCstrEqual;
}

bool Overlap(const DiskStretch& a, const DiskStretch& b) {
    return a.disk == b.disk && a.begin < b.end && b.begin < a.end;
}

// The device of the volume that holds `folder`: "\\.\X:" for a volume reached
// by its letter, "\\.\Volume{...}" for one mounted in a folder of another;
// nothing when the system cannot say.
std::optional<std::string> VolumeDeviceOf(std::string_view folder) {
    std::string mountPoint;
    if (!platform::GetVolumePathNameA(folder, mountPoint) || mountPoint.empty()) return std::nullopt;
    if (mountPoint.size() == 3 && mountPoint[1] == ':') return platform::volumeDeviceName(mountPoint[0]);
    std::string volumeName;  // "\\?\Volume{guid}\"
    constexpr std::string_view kNamePrefix = "\\\\?\\";
    if (!platform::GetVolumeNameForVolumeMountPointA(mountPoint, volumeName) || !volumeName.starts_with(kNamePrefix))
        return std::nullopt;
    if (volumeName.ends_with('\\')) volumeName.pop_back();
    return "\\\\.\\" + volumeName.substr(kNamePrefix.size());
}

}  // namespace

template <typename Params>
void CFileRecovery::FillSaveParams(Params& params, std::string_view targetFolder, SharedText* currentFile,
                                   std::atomic<std::uint64_t>* progress, std::atomic<bool>* busy, std::uint64_t start) {
    params.currentFile = currentFile;
    params.targetFolder = std::string(targetFolder);
    params.devicePath = m_szDevicePath;
    params.startOffset = start;
    params.progress = progress;
    params.busy = busy;
    params.report = &m_SaveReport;
    params.spaceLimit = std::exchange(m_nSaveSpaceLimit, UINT64_MAX);
    m_SaveReport.set({});
}

void CFileRecovery::StartSaveNtfs(bool fullScan, std::string_view targetFolder, SharedText* currentFile,
                                  std::atomic<std::uint64_t>* progress, std::atomic<bool>* busy) {
    FillSaveParams(m_NtfsSave, targetFolder, currentFile, progress, busy, fullScan ? m_nStartOffset : 0);
    m_NtfsSave.root = m_pNtfsRoot.get();
    m_NtfsSave.boot = m_NtfsBoot;
    m_NtfsSave.mftRuns = m_MftRuns;
    NtfsSaveParams* params = &m_NtfsSave;
    auto worker = fullScan ? SaveNtfsFilesFullScanThreadProc : SaveNtfsFilesFastScanThreadProc;
    StartWorker([worker, params] { worker(params); }, busy);
}

void CFileRecovery::StartSaveFat(void (*worker)(FatSaveParams*), bool fullScan, std::string_view targetFolder,
                                 SharedText* currentFile, std::atomic<std::uint64_t>* progress,
                                 std::atomic<bool>* busy) {
    FillSaveParams(m_FatSave, targetFolder, currentFile, progress, busy, fullScan ? m_nStartOffset : 0);
    m_FatSave.root = m_pFatRoot.get();
    m_FatSave.boot = m_FatBoot;
    FatSaveParams* params = &m_FatSave;
    StartWorker([worker, params] { worker(params); }, busy);
}

void CFileRecovery::StartSaveNtfsFilesFastScan(std::string_view targetFolder, SharedText* currentFile,
                                               std::atomic<std::uint64_t>* progress, std::atomic<bool>* busy) {
    StartSaveNtfs(false, targetFolder, currentFile, progress, busy);
}

void CFileRecovery::StartSaveNtfsFilesFullScan(std::string_view targetFolder, SharedText* currentFile,
                                               std::atomic<std::uint64_t>* progress, std::atomic<bool>* busy) {
    StartSaveNtfs(true, targetFolder, currentFile, progress, busy);
}

void CFileRecovery::StartSaveFat32FilesFastScan(std::string_view targetFolder, SharedText* currentFile,
                                                std::atomic<std::uint64_t>* progress, std::atomic<bool>* busy) {
    StartSaveFat(SaveFat32FilesFastScanThreadProc, false, targetFolder, currentFile, progress, busy);
}

void CFileRecovery::StartSaveFat32FilesFullScan(std::string_view targetFolder, SharedText* currentFile,
                                                std::atomic<std::uint64_t>* progress, std::atomic<bool>* busy) {
    StartSaveFat(SaveFat32FilesFullScanThreadProc, true, targetFolder, currentFile, progress, busy);
}

void CFileRecovery::StartSaveFat16FilesFastScan(std::string_view targetFolder, SharedText* currentFile,
                                                std::atomic<std::uint64_t>* progress, std::atomic<bool>* busy) {
    StartSaveFat(SaveFat16FilesFastScanThreadProc, false, targetFolder, currentFile, progress, busy);
}

void CFileRecovery::StartSaveFat16FilesFullScan(std::string_view targetFolder, SharedText* currentFile,
                                                std::atomic<std::uint64_t>* progress, std::atomic<bool>* busy) {
    StartSaveFat(SaveFat16FilesFullScanThreadProc, true, targetFolder, currentFile, progress, busy);
}

void CFileRecovery::StartSaveCarvedFiles(std::string_view targetFolder, SharedText* currentFile,
                                         std::atomic<std::uint64_t>* progress, std::atomic<bool>* busy) {
    FillSaveParams(m_CarvedSave, targetFolder, currentFile, progress, busy, 0);
    m_CarvedSave.root = m_pCarvedRoot.get();
    CarvedSaveParams* params = &m_CarvedSave;
    StartWorker([params] { SaveCarvedFilesThreadProc(params); }, busy);
}

bool CFileRecovery::IsTargetOnScannedVolume(std::string_view targetFolder) const {
    if (m_szDevicePath.empty()) return false;
    const auto targetDevice = VolumeDeviceOf(targetFolder);
    if (!targetDevice) return false;
    if (platform::CompareStringIgnoreCase(*targetDevice, m_szDevicePath) == platform::kCstrEqual) return true;
    const auto target = StretchOf(*targetDevice);
    const auto scanned = StretchOf(m_szDevicePath);
    if (!target || !scanned) return false;
    // A scan of a disk, whole or a stretch of it: a file system found in the
    // stretch reaches as far as its own size says, so any volume of that disk
    // may hold what is recovered.
    if (IsDiskPath(m_szDevicePath)) return target->disk == scanned->disk;
    return Overlap(*target, *scanned);
}
