// The file recovery engine: the scan target, the drive table, the NTFS readers
// of Fast Scan and Full Scan, the result trees and the release of old results.
// One instance, g_FileRecovery, lives for the whole process. Its long
// operations run on worker threads that report through ProgressState.h.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/recovery/FatScanTypes.h"

#include "engine/recovery/DeepScanParams.h"
#include "engine/recovery/ItemPath.h"
#include "engine/recovery/NtfsScanTypes.h"
#include "engine/recovery/ResultNodes.h"
#include "engine/recovery/ResultTreeControl.h"

#include "engine/recovery/ExplorerViews.h"
#include "engine/recovery/RecoveredFileData.h"
#include "engine/recovery/SaveFiles.h"
#include "engine/recovery/SaveTargetPlace.h"

inline constexpr int kDriveTableEntries = 26;
using engine::kDeepScanTypeSlots;  // the user's choice of carvable types, indexed by type number
inline constexpr int kRetiredHolders = 6;
inline constexpr int kDevicePathChars = 260;

// One volume of the drive table.
struct DriveInfo {
    std::string driveText = "  ";  // "X:", or two blanks when cleared
    std::uint32_t driveType = 0;
    std::string fileSystemName;
    std::string label;
    std::uint64_t totalBytes = 0;
    std::uint64_t freeBytes = 0;
};

// Results moved out of the engine by a reset, waiting for their release. The
// window thread takes a free holder and moves the results in; the release
// frees them and only then lets the holder go.
template <typename Owner>
struct RetiredHolder {
    Owner owned;
    std::atomic<bool> taken{false};
};

template <typename Owner>
using RetiredHolders = std::array<RetiredHolder<Owner>, kRetiredHolders>;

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
    FatTreeNode* GetFatRoot() const { return m_pFatRoot.get(); }
    NtfsTreeNode* GetNtfsRoot() const { return m_pNtfsRoot.get(); }
    CarvedFileNode* GetCarvedRoot() const { return m_pCarvedRoot.get(); }
    FatTreeNode* GetFoundFatNode() const { return m_pFoundFatNode; }
    NtfsTreeNode* GetFoundNtfsNode() const { return m_pFoundNtfsNode; }
    CarvedFileNode* GetFoundCarvedNode() const { return m_pFoundCarvedNode; }
    FatTreeNode* GetFoundFatParent() const { return m_pFoundFatParent; }
    NtfsTreeNode* GetFoundNtfsParent() const { return m_pFoundNtfsParent; }

    // ---- Result tree control and check states (main thread only) ----
    // Fill the control with the top node and its first level; each returns 2.
    int FillFatTreeFastScan(ResultTreeControl& tree);
    int FillFatTreeFullScan(ResultTreeControl& tree);
    int FillNtfsTreeFastScan(ResultTreeControl& tree);
    int FillNtfsTreeFullScan(ResultTreeControl& tree);
    int FillCarvedTree(ResultTreeControl& tree);
    // Tick (1) or untick (0) the found node of the tree and what hangs below
    // it, keeping g_nSelectedFiles and *selectedBytes and the check boxes from
    // `item` up; 0 when no node was found, else 2.
    int CheckFatSubtree(std::uint8_t check, std::int64_t* selectedBytes, ResultTreeControl& tree,
                        TreeItemSource::Item item);
    int CheckNtfsSubtree(std::uint8_t check, std::int64_t* selectedBytes, ResultTreeControl& tree,
                         TreeItemSource::Item item);
    int CheckCarvedSubtree(std::uint8_t check, std::int64_t* selectedBytes, ResultTreeControl& tree,
                           TreeItemSource::Item item);
    // True when no child of `folder` is ticked (also when it has none).
    static bool AllFatChildrenUnchecked(const FatTreeNode* folder);
    static bool AllNtfsChildrenUnchecked(const NtfsTreeNode* folder);
    static bool AllCarvedChildrenUnchecked(const CarvedFileNode* folder);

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
    // The files of `folder`'s listing that the Full Scan's search filter kept
    // out of the tree (0 without a scan's table).
    std::uint64_t CountFilterHiddenNtfsFiles(const NtfsTreeNode& folder) const;

    // ---- FAT boot sector, cluster chains and listings ----
    // Boot-sector readers: 0 read and usable, 1 nothing read, -1 a layout
    // that cannot be read (the command then shows "read bpb error.").
    int ClearBootSectorFields();
    int ReadFat32BootSectorFastScan();
    int ReadFat32BootSectorFullScan();
    int ReadFat16BootSectorFastScan();
    int ReadFat16BootSectorFullScan();
    const FatBootFields& GetFatBootFields() const { return m_FatBoot; }
    // The cluster chain of a folder of the Fast Scan volume: 2 done, 0 no buffer.
    int GetFat32DirClusters(ClusterList& list, std::uint64_t firstCluster);
    int GetFat16DirClusters(ClusterList& list, std::uint64_t firstCluster);
    // Fast Scan: the root folder's deleted files and all its folders below
    // the volume node; 2 done, 0 nothing read.
    int ListFat32VolumeFastScan();
    int ListFat16VolumeFastScan();
    // Fast Scan: reads a folder of the FAT tree when it is first opened; new
    // nodes take `checked`, and `checkedNodes` counts those born checked.
    int ReadFatFolderFastScan(FatTreeNode* folder, std::uint8_t checked, std::uint64_t& checkedNodes);
    // Fast Scan: reads every folder at and below `folder` that was never
    // opened, so that a tick given to it reaches every file it holds; the new
    // nodes are born unticked. Returns the number of folders read.
    std::size_t ReadFatSubtreeFastScan(FatTreeNode* folder);
    // Full Scan: the worker that reads the whole FAT file system at the scan
    // target's start into the FAT tree; returns 0.
    int StartBuildFat32TreeFullScan(std::atomic<std::uint64_t>* progress, std::atomic<bool>* busy);
    int StartBuildFat16TreeFullScan(std::atomic<std::uint64_t>* progress, std::atomic<bool>* busy);

    // ---- Deep scan (engine/FileRecoveryDeepScan.cpp, target velmaris_deepscan_worker) ----
    // Starts the deep scan of `sectorCount` sectors from `firstSector` of the
    // scan target's device with the selected types; 0 started, 2 not (the busy
    // flag is then clear). The carved-file tree is read only once busy clears.
    int StartDeepScan(std::uint64_t firstSector, std::uint64_t sectorCount, std::atomic<std::uint64_t>* progress,
                      std::atomic<bool>* busy, std::atomic<bool>* openFailed);
    // Sectors of the latest deep scan's range that could not be read.
    std::uint64_t GetDeepScanUnreadSectors() const { return m_nDeepScanUnreadSectors; }

    // ---- Save Files (engine/FileRecoverySave.cpp) ----
    // Each starter copies what its worker reads (target folder as the user
    // chose it, device, start offset, boot fields, the tree's root) and starts
    // the worker, which saves the ticked files and clears *busy once its
    // report is in place; a worker that cannot start clears *busy at once.
    void StartSaveNtfsFilesFastScan(std::string_view targetFolder, SharedText* currentFile,
                                    std::atomic<std::uint64_t>* progress, std::atomic<bool>* busy);
    void StartSaveNtfsFilesFullScan(std::string_view targetFolder, SharedText* currentFile,
                                    std::atomic<std::uint64_t>* progress, std::atomic<bool>* busy);
    void StartSaveFat32FilesFastScan(std::string_view targetFolder, SharedText* currentFile,
                                     std::atomic<std::uint64_t>* progress, std::atomic<bool>* busy);
    void StartSaveFat32FilesFullScan(std::string_view targetFolder, SharedText* currentFile,
                                     std::atomic<std::uint64_t>* progress, std::atomic<bool>* busy);
    void StartSaveFat16FilesFastScan(std::string_view targetFolder, SharedText* currentFile,
                                     std::atomic<std::uint64_t>* progress, std::atomic<bool>* busy);
    void StartSaveFat16FilesFullScan(std::string_view targetFolder, SharedText* currentFile,
                                     std::atomic<std::uint64_t>* progress, std::atomic<bool>* busy);
    void StartSaveCarvedFiles(std::string_view targetFolder, SharedText* currentFile,
                              std::atomic<std::uint64_t>* progress, std::atomic<bool>* busy);
    // The free space the window found on the target: the next save writes no
    // more than this, and stops, reporting a full target, where it runs out.
    void SetSaveSpaceLimit(std::uint64_t bytes) { m_nSaveSpaceLimit = bytes; }
    // What the latest save did ("Successful." only when every ticked file was written whole).
    SaveReport GetSaveReport() const { return m_SaveReport.get(); }
    // Whether `targetFolder` (UTF-8) lies on the drive being recovered
    // (SaveTargetPlace.h): saving there can overwrite deleted files not yet saved.
    TargetPlace FindSaveTargetPlace(std::string_view targetFolder) const;

    // ---- Preview extraction (engine/FileRecoveryPreview.cpp) ----
    // Copies one file into `outputPath` (UTF-8; PreviewFilePath makes it),
    // replacing what is there. 2; 0 when no buffer can be had.
    int ExtractNtfsFileFastScan(std::string outputPath, std::uint64_t location, std::uint64_t size);
    int ExtractNtfsFileFullScan(std::string outputPath, std::uint64_t location, std::uint64_t size);
    int ExtractFat32FileFastScan(std::string outputPath, std::uint64_t location, std::uint64_t size);
    int ExtractFat32FileFullScan(std::string outputPath, std::uint64_t location, std::uint64_t size);
    int ExtractFat16FileFastScan(std::string outputPath, std::uint64_t location, std::uint64_t size);
    int ExtractFat16FileFullScan(std::string outputPath, std::uint64_t location, std::uint64_t size);
    int ExtractCarvedFile(std::string outputPath, std::uint64_t location, std::uint64_t size);

    // ---- Partition explorer, FAT side (engine/FileRecoveryExplorer*.cpp) ----
    // The folders of a found FAT partition, read straight from disk `disk`
    // (opened read-only) at byte `offset` into the FAT tree, one folder per
    // click. User-interface thread only.
    //
    // The explorer's FAT tree has a root of its own (GetExplorerFatRoot), apart
    // from the scans' FAT tree, so browsing a partition leaves the main
    // window's results as they are.
    //
    // Root readers: free what hangs below the explorer's root, hang the label
    // node there and read the root folder below it. 2 done; 0 when the
    // device cannot be read or its boot sector is no usable FAT boot sector
    // (the user is told; the tree then holds the label node alone).
    int ReadExplorerFat32Root(int disk, std::uint64_t offset, std::string_view label);
    int ReadExplorerFat16Root(int disk, std::uint64_t offset, std::string_view label);
    // Read the explorer's current FAT node as a folder, hang its entries below
    // it and its sub-folders (with their placeholder) below `item`; new nodes
    // and items take `checked`. 2 done (also when the folder is unreadable).
    int ExpandExplorerFat16Folder(int disk, std::uint64_t offset, explorer::FolderTreeView& tree, explorer::Item item,
                                  std::uint8_t checked);
    int ExpandExplorerFat32Folder(int disk, std::uint64_t offset, explorer::FolderTreeView& tree, explorer::Item item,
                                  std::uint8_t checked);
    // The label item and the root folder's sub-folders; 2.
    int FillExplorerTree(explorer::FolderTreeView& tree);
    // Keeps the node ids of the path from the root item to `item`: 2, or 99
    // when no item is given.
    int BuildItemPath(const explorer::FolderTreeView& tree, explorer::Item item);
    // Follows the kept id path to its node, which becomes the explorer's
    // current FAT node: 0 found (its attribute in `attribute`), 1 not found.
    int FindExplorerFatNode(int& attribute);
    FatTreeNode* GetExplorerFatNode() const { return m_pExplorerFatNode; }
    FatTreeNode* GetExplorerFatRoot() const { return m_pExplorerFatRoot.get(); }
    // The files of the current FAT node, the last on disk on top; 2.
    int FillExplorerFileList(explorer::FileListView& list);
    // The size column's text: "%.2f" and " bite", " KB", " MB", " GB" or " TB".
    static std::string FormatExplorerSize(double size);
    // Frees every node below the explorer's FAT root; 0.
    int FreeExplorerFatTree();
    // The files of the NTFS result tree's found node (no command lists them); 2.
    int FillNtfsResultFileList(explorer::FileListView& list);

    // ---- Release of old results ----
    bool CanReleaseResults() const;
    int ResetSession();
    int StartFinalRelease();
    int FreeRetiredResults();

private:
    // ---- Save Files and preview ----
    template <typename Params>
    void FillSaveParams(Params& params, std::string_view targetFolder, SharedText* currentFile,
                        std::atomic<std::uint64_t>* progress, std::atomic<bool>* busy, std::uint64_t start);
    void StartSaveNtfs(bool fullScan, std::string_view targetFolder, SharedText* currentFile,
                       std::atomic<std::uint64_t>* progress, std::atomic<bool>* busy);
    void StartSaveFat(void (*worker)(FatSaveParams*), bool fullScan, std::string_view targetFolder,
                      SharedText* currentFile, std::atomic<std::uint64_t>* progress, std::atomic<bool>* busy);
    int ExtractFatFile(const std::string& outputPath, std::uint64_t location, std::uint64_t size);
    int ExtractLocated(const std::string& outputPath, const std::function<RecoveredFileData(ByteSource&)>& locate);
    NtfsSaveParams m_NtfsSave;
    FatSaveParams m_FatSave;
    CarvedSaveParams m_CarvedSave;
    SaveReportBox m_SaveReport;
    std::uint64_t m_nSaveSpaceLimit = UINT64_MAX;

    int ReadNtfsBootSector(std::uint64_t offset);
    ScanThreadParams MakeScanParams(std::atomic<std::uint64_t>* progress, std::atomic<bool>* busy);
    void ClearFoundNodes();

    // ---- FAT readers ----
    int ReadFatBootSector(std::uint64_t offset, fat::FatType chosen);
    int ListFatVolumeFastScan(std::string_view suffix);
    int StartBuildFatTreeFullScan(std::atomic<std::uint64_t>* progress, std::atomic<bool>* busy,
                                  std::string_view suffix);
    FatBootFields m_FatBoot;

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

    // ---- Partition explorer, FAT side ----
    // 0 decoded into m_ExplorerBoot; 1 nothing read; -1 no FAT layout. Tells
    // the user when it is not 0.
    int ReadExplorerBootSector(ByteSource& device, std::uint64_t offset, fat::FatType chosen);
    int ReadExplorerFatRoot(int disk, std::uint64_t offset, std::string_view label, fat::FatType chosen);
    int ExpandExplorerFatFolder(int disk, std::uint64_t offset, explorer::FolderTreeView& tree, explorer::Item item,
                                std::uint8_t checked);
    // The explorer's own boot-sector record, apart from the scan target's.
    FatBootFields m_ExplorerBoot;

    ItemPath m_ItemPath;
    // The partition explorer's FAT side: the clicked item's id path and the
    // node it leads to.
    std::vector<explorer::NodeId> m_ExplorerPath;
    FatTreeNode* m_pExplorerFatNode = nullptr;
    OwnedNode<FatTreeNode> m_pExplorerFatRoot;
    ItemPath m_SecondPath;
    FatTreeNode* m_pFoundFatParent = nullptr;
    NtfsTreeNode* m_pFoundNtfsParent = nullptr;
    FatTreeNode* m_pFoundFatNode = nullptr;
    NtfsTreeNode* m_pFoundNtfsNode = nullptr;
    CarvedFileNode* m_pFoundCarvedNode = nullptr;
    OwnedNode<FatTreeNode> m_pFatRoot;
    OwnedNode<NtfsTreeNode> m_pNtfsRoot;
    OwnedNode<CarvedFileNode> m_pCarvedRoot;
    std::unique_ptr<NtfsEntryTable> m_pEntryTable;

    RetiredHolders<OwnedNode<NtfsTreeNode>> m_RetiredNtfs{};
    RetiredHolders<OwnedNode<FatTreeNode>> m_RetiredFat{};
    RetiredHolders<OwnedNode<CarvedFileNode>> m_RetiredCarved{};
    RetiredHolders<std::unique_ptr<NtfsEntryTable>> m_RetiredTables{};
    std::mutex m_ReleaseLock;

    // Deep scan.
    DeepScanParams m_DeepScanParams;
    std::atomic<std::uint64_t> m_nDeepScanUnreadSectors{0};
    std::atomic<int> m_nReleasesRunning{0};
};

extern CFileRecovery g_FileRecovery;

// The engine's file-system name for a volume whose system-reported name is
// `reported`: upper-cased, with the bare "FAT" named "FAT16".
std::string FastScanFileSystemName(std::string_view reported);

// The file-system name the drive table gives a volume on which the system
// recognises no file system (a RAW volume).
inline constexpr const char* kRawFileSystem = "RAW";

// The size of a volume ("\\.\X:") as its partition information gives it, for
// a volume whose file system cannot say (a RAW volume); 0 when unknown.
std::uint64_t VolumeDeviceBytes(std::string_view devicePath);

// The number and total size of the ticked files. Only the main thread touches
// them: the check routines, the tree control and the main window keep them,
// and every scan command sets both to 0.
extern std::int64_t g_nSelectedFiles;
extern std::int64_t g_nSelectedBytes;
