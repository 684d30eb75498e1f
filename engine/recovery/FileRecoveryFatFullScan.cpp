// Full Scan of a FAT file system at the scan target's start: the root folder,
// then every folder below it, on a worker thread.
#include <new>
#include <unordered_set>

#include "engine/common/ErrorBox.h"
#include "engine/common/ProgressState.h"
#include "engine/common/WorkerStart.h"
#include "engine/recovery/FatFolderReader.h"
#include "engine/recovery/FatFullScan.h"
#include "engine/recovery/FileRecovery.h"
#include "engine/recovery/NodeStack.h"
#include "platform/System.h"

namespace {

// Builds the folder tree of a FAT volume on a worker thread. StartBuildFatTreeFullScan copies the
// settings into FatScanThreadParams and returns at once; on the worker, BuildFatTreeFullScan lists
// the root folder and ReadFatFoldersFullScan then walks through the folders below it. The worker
// and the caller share the progress counter, the busy flag and the global stop flag. The tree is
// handed over as a bare pointer, so it must stay alive and untouched until busy falls.
constexpr std::uint32_t kFinalPauseMs = 500;

// Obeys a stop request: the request is taken down and the scan ends.
void ObeyStop(const FatScanThreadParams& params) {
    // Lowered before the busy flag, so that whoever waits for busy to fall finds no old request
    // that would stop the next scan.
    g_bStopRequested = false;
    *params.busy = false;
}

bool StopRequested(const FatScanThreadParams& params) {
    if (!g_bStopRequested) return false;
    ObeyStop(params);
    return true;
}

}  // namespace

// Lists each folder when the walk reaches it, so the walk goes on into the children just added.
// Returns false when a stop request ended it; the tree then keeps what was read so far.
bool ReadFatFoldersFullScan(FatVolumeReader& reader, FatTreeNode* volume, const FatScanThreadParams& params) {
    FatListingRules rules;
    rules.liveFiles = true;
    rules.sizeRangeAndFilter = true;
    rules.filter = &params.filter;
    rules.workCounter = params.progress;
    std::unordered_set<std::uint64_t> read;
    // The FAT32 root is an ordinary cluster chain, so a damaged entry can point back to it. The
    // root is already listed and its cluster counts as read from the start. A FAT16 root lies
    // outside the numbered clusters.
    if (reader.fat32()) read.insert(reader.layout().rootCluster);
    StepClock clock;
    return WalkTree(volume, [&](FatTreeNode* node) {
        if (g_bStopRequested) return false;
        ReportMore(*params.progress, 1);
        // The volume node was filled by ListFatVolumeFullScan, and a node with children has been
        // listed already; listing either again would double its entries.
        if (node == volume || node->attribute != kAttrFolder || node->firstChild) return true;
        // A folder that points at an ancestor's cluster would nest without end. The second folder
        // to name a cluster stays in the tree but is left empty.
        if (!read.insert(node->firstCluster).second) return true;
        clock.update(g_nProgressTotal, *params.progress);
        ListFatFolder(reader, node, false, rules);
        return true;
    });
}

// Replaces the whole tree under `root` with a single volume node and the root folder's entries.
// BuildFatTreeFullScan relies on that node being the root's first child.
int ListFatVolumeFullScan(FatVolumeReader& reader, FatTreeNode* root, const std::string& volumeNodeName) {
    EmptyFatTree(root);
    OwnedNode<FatTreeNode> owned = MakeNode<FatTreeNode>();
    FatTreeNode* volume = owned.get();
    volume->attribute = kAttrFolder;
    volume->name = volumeNodeName;
    // Moving `owned` hands over the node without moving the node itself, so `volume` stays valid
    // for the listing below.
    AppendChild(root, static_cast<FatTreeNode*>(nullptr), std::move(owned));
    FatListingRules rules;
    rules.liveFiles = true;
    ListFatFolder(reader, volume, true, rules);
    return 2;
}

int BuildFatTreeFullScan(ByteSource& source, const FatScanThreadParams& params, std::string_view suffix) {
    *params.progress = 0;
    *params.busy = true;
    g_strElapsedTime.set("Calculating...");
    g_strStatus.set(" \t  Building virtual file system");
    // A request made before the start ends the scan here, with the old tree still in place.
    if (StopRequested(params)) return 0;
    // The total is only read here, so it has to be set before the worker starts.
    g_nProgressRange = g_nProgressTotal.load();
    ReportDone(*params.progress, 0);
    if (params.boot.usable && params.fatRoot) {
        FatVolumeReader reader(source, params.start, params.boot.layout);
        ListFatVolumeFullScan(reader, params.fatRoot, params.volumeName + std::string(suffix));
        if (!ReadFatFoldersFullScan(reader, params.fatRoot->firstChild, params)) {
            // The walk ended on a stop request. Its end must not depend on
            // the flag still being up when looked at a second time.
            ObeyStop(params);
            return 0;
        }
    }
    // The number of nodes walked need not match the total, and without a usable boot sector
    // nothing is counted, so progress is set to its end outright.
    ReportDone(*params.progress, g_nProgressTotal);
    // Busy stays up during the pause, so a caller that polls can still see the full count.
    platform::Sleep(kFinalPauseMs);
    *params.busy = false;
    return 2;
}

int CFileRecovery::StartBuildFatTreeFullScan(std::atomic<std::uint64_t>* progress, std::atomic<bool>* busy,
                                             std::string_view suffix) {
    FatScanThreadParams params;
    params.boot = m_FatBoot;
    params.fatRoot = m_pFatRoot.get();
    params.devicePath = m_szDevicePath;
    params.volumeName = m_szVolumeName;
    params.start = m_nStartOffset;
    params.progress = progress;
    params.busy = busy;
    params.filter = SnapshotSearchFilter();
    // The worker may outlive the text behind `suffix`, so it gets a string of its own.
    const std::string volumeSuffix(suffix);
    StartWorker(
        [params, volumeSuffix] {
            try {
                DeviceByteSource device(params.devicePath);
                if (!device.valid()) ExitOutOfMemory();
                BuildFatTreeFullScan(device, params, volumeSuffix);
            } catch (const std::bad_alloc&) {
                ExitOutOfMemory();
            }
        },
        busy);
    return 0;
}

int CFileRecovery::StartBuildFat32TreeFullScan(std::atomic<std::uint64_t>* progress, std::atomic<bool>* busy) {
    return StartBuildFatTreeFullScan(progress, busy, " (FAT32)");
}

int CFileRecovery::StartBuildFat16TreeFullScan(std::atomic<std::uint64_t>* progress, std::atomic<bool>* busy) {
    return StartBuildFatTreeFullScan(progress, busy, " (FAT16)");
}
