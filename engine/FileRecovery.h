// The file recovery engine: the scan target, the drive table, the NTFS readers
// of Fast Scan and Full Scan, the result trees and the release of old results.
// One instance, g_FileRecovery, lives for the whole process. Its long
// operations run on worker threads that report through ProgressState.h.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "engine/ItemPath.h"
#include "engine/NtfsScanTypes.h"
#include "engine/ResultNodes.h"

inline constexpr int kDriveTableEntries = 26;
using engine::kDeepScanTypeSlots;  // the user's choice of carvable types, indexed by type number
inline constexpr int kRetiredHolders = 6;
inline constexpr int kDevicePathChars = 260;

// One volume of the drive table.
struct DriveInfo {
    std::string driveText = "  ";   // "X:", or two blanks when cleared
    std::uint32_t driveType = 0;
    std::string fileSystemName;
    std::string label;
    std::uint64_t totalBytes = 0;
    std::uint64_t freeBytes = 0;
};

// Results moved out of the engine by a reset, waiting for their release.
template <typename T>
using RetiredHolders = std::array<std::atomic<T*>, kRetiredHolders>;

class CFileRecovery {
public:
    CFileRecovery();
    ~CFileRecovery();
    CFileRecovery(const CFileRecovery&) = delete;
    CFileRecovery& operator=(const CFileRecovery&) = delete;

    // ---- Scan target ----
    int ClearScanTarget();
    int SetScanTarget(std::string_view devicePath, std::string_view volumeName, std::uint64_t startOffset,
                      std::uint64_t sectorCount);
    std::string GetDevicePath() const { return m_szDevicePath; }
    std::string GetVolumeName() const { return m_szVolumeName; }
    std::uint64_t GetStartOffset() const { return m_nStartOffset; }
    std::uint64_t GetSectorCount() const { return m_nSectorCount; }
    int SetFileSystemName(std::string_view name);
    std::string GetFileSystemName() const { return m_strFileSystemName; }

    // ---- Drive table ----
    int ResetDriveCount();
    int IncrementDriveCount();
    int ClearDriveTable();
    int AddDrive(int index, std::string_view deviceName, std::string_view rootPath);
    int GetDriveCount() const { return m_nDriveCount; }
    int GetDriveLetter(int index, std::string& out) const;
    int GetDriveFileSystem(int index, std::string& out) const;
    int GetDriveLabel(int index, std::string& out) const;
    int GetDriveTotalBytes(int index, std::uint64_t& out) const;

    // ---- Other operations ----
    int SetDeepScanTypes(const int (&types)[kDeepScanTypeSlots]);
    const std::array<int, kDeepScanTypeSlots>& GetDeepScanTypes() const { return m_DeepScanTypes; }
    int SetCurrentItem(int index);
    int RequestCancel();

    // ---- Result trees and item paths ----
    int InitSession();
    int BuildItemPath(const TreeItemSource& tree, TreeItemSource::Item item);
    ItemPath& GetItemPath() { return m_ItemPath; }
    int FindFatNode(int& attribute);
    int FindNtfsNode(int& attribute);
    int FindCarvedNode();
    bool IsFoundNtfsNodeChecked() const;
    FatTreeNode* GetFatRoot() const { return m_pFatRoot; }
    NtfsTreeNode* GetNtfsRoot() const { return m_pNtfsRoot; }
    CarvedFileNode* GetCarvedRoot() const { return m_pCarvedRoot; }
    FatTreeNode* GetFoundFatNode() const { return m_pFoundFatNode; }
    NtfsTreeNode* GetFoundNtfsNode() const { return m_pFoundNtfsNode; }
    CarvedFileNode* GetFoundCarvedNode() const { return m_pFoundCarvedNode; }
    FatTreeNode* GetFoundFatParent() const { return m_pFoundFatParent; }
    NtfsTreeNode* GetFoundNtfsParent() const { return m_pFoundNtfsParent; }

    // ---- NTFS boot sector and MFT ----
    int ReadNtfsBootSectorFastScan();
    int ReadNtfsBootSectorFullScan();
    const NtfsBootFields& GetNtfsBootFields() const { return m_NtfsBoot; }
    void ClearNtfsBootFields();
    const MftRunList& GetMftRuns() const { return m_MftRuns; }
    NtfsEntryTable* GetEntryTable() const { return m_pEntryTable.get(); }

    int StartReadMft(std::atomic<std::uint64_t>* progress, std::atomic<bool>* busy);
    int StartReadMftFullScan(std::atomic<std::uint64_t>* progress, std::atomic<bool>* busy);

    // ---- NTFS tree ----
    std::uint64_t CountDeletedNtfsEntries() const;
    std::uint64_t CountAllNtfsEntries() const;
    int StartBuildNtfsTree(std::atomic<std::uint64_t>* progress, std::atomic<bool>* busy);
    int StartBuildNtfsTreeFullScan(std::atomic<std::uint64_t>* progress, std::atomic<bool>* busy);

    // ---- Release of old results ----
    bool CanReleaseResults() const;
    int ResetSession();
    int StartFinalRelease();
    int FreeRetiredResults();

private:
    int ReadNtfsBootSector(std::uint64_t offset);
    ScanThreadParams MakeScanParams(std::atomic<std::uint64_t>* progress, std::atomic<bool>* busy);
    void ClearFoundNodes();

    std::string m_szDevicePath;
    std::string m_szVolumeName;
    std::uint64_t m_nStartOffset = 0;
    std::uint64_t m_nSectorCount = 0;
    std::string m_strFileSystemName;

    NtfsBootFields m_NtfsBoot;
    std::array<DriveInfo, kDriveTableEntries> m_Drives;
    int m_nDriveCount = 0;
    int m_nItemIndex = 0;
    MftRunList m_MftRuns;
    std::array<int, kDeepScanTypeSlots> m_DeepScanTypes{};

    ItemPath m_ItemPath;
    ItemPath m_SecondPath;
    FatTreeNode* m_pFoundFatParent = nullptr;
    NtfsTreeNode* m_pFoundNtfsParent = nullptr;
    FatTreeNode* m_pFoundFatNode = nullptr;
    NtfsTreeNode* m_pFoundNtfsNode = nullptr;
    CarvedFileNode* m_pFoundCarvedNode = nullptr;
    FatTreeNode* m_pFatRoot = nullptr;
    NtfsTreeNode* m_pNtfsRoot = nullptr;
    CarvedFileNode* m_pCarvedRoot = nullptr;
    std::unique_ptr<NtfsEntryTable> m_pEntryTable;

    RetiredHolders<NtfsTreeNode> m_RetiredNtfs{};
    RetiredHolders<FatTreeNode> m_RetiredFat{};
    RetiredHolders<CarvedFileNode> m_RetiredCarved{};
    RetiredHolders<NtfsEntryTable> m_RetiredTables{};
    std::mutex m_ReleaseLock;
    std::atomic<int> m_nReleasesRunning{0};
};

extern CFileRecovery g_FileRecovery;
