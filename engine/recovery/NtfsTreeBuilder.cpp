// Building the NTFS result tree from the entry table on a worker thread.
#include "engine/recovery/NtfsTreeBuilder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/common/ErrorBox.h"
#include "engine/common/ProgressState.h"
#include "engine/common/WorkerStart.h"
#include "engine/recovery/FileRecovery.h"
#include "engine/recovery/MftExtensionRecords.h"
#include "engine/recovery/NodeStack.h"
#include "engine/recovery/ResultRelease.h"
#include "platform/System.h"
#include "platform/Volumes.h"

namespace {

constexpr std::uint64_t kAllOnes = ~std::uint64_t{0};
constexpr std::uint64_t kClockEvery = 4096;
constexpr std::size_t kNodeNameChars = 259;
constexpr const char* kVolumeSuffix = " (NTFS)";

// The tree takes over the node of an entry that leaves its chain for good.
OwnedNode<NtfsTreeNode> Adopt(NtfsChainedEntry& entry, std::uint8_t checked) {
    entry.node->checked = checked;
    return std::move(entry.node);
}

// Every later namesake of a folder in the volume node's list gets a "$Dir"
// name of its own, so that each item path leads to one node.
void RenameTopLevelNamesakes(NtfsTreeNode* first) {
    std::unordered_set<std::string_view> folderNames;
    std::uint64_t counter = 0;
    for (NtfsTreeNode* node = first; node; node = node->next) {
        if (folderNames.count(node->name) != 0) {
            node->name = "$Dir" + std::to_string(counter++);
            continue;
        }
        if (node->attribute == kAttrFolder) folderNames.insert(node->name);
    }
}

void MarkListed(NtfsTreeNode* node) {
    for (; node && !node->listed; node = node->parent) node->listed = 1;
}

bool StopRequested(const ScanThreadParams& params) {
    if (!g_bStopRequested) return false;
    g_bStopRequested = false;
    *params.busy = false;
    return true;
}

}  // namespace

std::string LostFolderName(std::uint64_t n) {
    char text[32];
    std::snprintf(text, sizeof text, "$Dir%07llu", static_cast<unsigned long long>(n));
    return text;
}

std::uint64_t FilterHiddenFiles(const NtfsEntryTable& table, const NtfsTreeNode& folder) {
    if (folder.attribute != kAttrFolder || !folder.parent) return 0;
    // The volume node stands for the root folder, whatever sequence number
    // its entries' references carry: they all went below it.
    if (!folder.parent->parent) return table.hidden().of(kRootFolderRecord);
    if (folder.parent->attribute == kAttrLostFiles) return 0;
    return table.hidden().heldBy(folder.recordNumber, folder.sequence, folder.deleted != 0);
}

int BuildNtfsTopLevel(NtfsTreeNode* root, NtfsEntryTable& table, const std::string& volumeNodeName) {
    FreeChildren(root);
    root->next = root->previous = root->parent = nullptr;

    NtfsTreeNode* volume = AppendChild(root, static_cast<NtfsTreeNode*>(nullptr), MakeNode<NtfsTreeNode>());
    volume->name = volumeNodeName;
    volume->attribute = kAttrFolder;

    if (table.slotCount() <= kRootFolderRecord) return 0;
    NtfsTreeNode* lost = AppendChild(volume, static_cast<NtfsTreeNode*>(nullptr), MakeNode<NtfsTreeNode>());
    lost->name = "Lost Files";
    lost->attribute = kAttrLostFiles;
    lost->recordNumber = kAllOnes;
    lost->listed = 1;
    lost->deleted = 1;
    NtfsTreeNode* tail = lost;
    for (NtfsChainedEntry* entry = table.head(kRootFolderRecord); entry; entry = entry->next)
        tail = AppendChild(volume, tail, Adopt(*entry, 0));
    table.freeSlot(kRootFolderRecord);
    RenameTopLevelNamesakes(lost->next);
    return 2;
}

int ExpandNtfsFolder(NtfsTreeNode* folder, NtfsEntryTable& table, std::uint8_t checked,
                     std::atomic<std::uint64_t>& progress) {
    // The build's total counts two steps for a folder, one as it is taken
    // into the tree here and one as the walk passes it, and one for a file
    // the scan lists, as the walk passes it.
    if (table.slotCount() == 0) return 0;
    if (folder->attribute != kAttrFolder || folder->recordNumber >= table.slotCount()) return 1;
    const auto slot = static_cast<std::size_t>(folder->recordNumber);
    NtfsTreeNode* tail = LastChild(folder);
    // Entries that name this record with another sequence number belonged to
    // an earlier file of the record: they stay for the lost files.
    NtfsChainedEntry* others = nullptr;
    NtfsChainedEntry** othersEnd = &others;
    for (NtfsChainedEntry* entry = table.take(slot); entry;) {
        NtfsChainedEntry* const rest = std::exchange(entry->next, nullptr);
        if (!ReferenceHolds(entry->parentSequence, folder->sequence, folder->deleted != 0)) {
            *othersEnd = entry;
            othersEnd = &entry->next;
        } else if (!entry->node->name.empty()) {
            if (entry->node->attribute == kAttrFolder) ReportDone(progress, progress + 1);
            tail = AppendChild(folder, tail, Adopt(*entry, checked));
        }
        entry = rest;
    }
    table.restore(slot, others);
    return 1;
}

int GatherLostNtfsFiles(NtfsTreeNode* lostFiles, NtfsEntryTable& table, std::uint8_t checked,
                        std::atomic<std::uint64_t>& progress) {
    if (table.slotCount() == 0) return 0;
    std::unordered_map<std::uint64_t, NtfsTreeNode*> folders;
    std::vector<OwnedNode<NtfsTreeNode>> made;  // the folders, oldest first
    std::uint64_t counter = 1;
    for (std::size_t slot = 0; slot < table.slotCount(); ++slot) {
        for (NtfsChainedEntry* entry = table.head(slot); entry; entry = entry->next) {
            const NtfsTreeNode& found = *entry->node;
            if (!found.deleted || found.name.empty() || found.recordNumber <= kLastSystemRecord ||
                found.attribute != kAttrFile)
                continue;
            ReportDone(progress, progress + 1);
            const std::uint64_t parent = found.parentRecord;
            OwnedNode<NtfsTreeNode> file = Adopt(*entry, checked);
            file->deleted = 1;
            file->listed = 1;
            NtfsTreeNode*& folder = folders[parent];
            if (!folder) {
                made.push_back(MakeNode<NtfsTreeNode>());
                folder = made.back().get();
                folder->name = LostFolderName(counter++);
                folder->attribute = kAttrFolder;
                folder->listed = 1;
                folder->recordNumber = parent;
                folder->parentRecord = kRootFolderRecord;
            }
            // Each later file goes second, behind the first one found.
            InsertChild(folder, folder->firstChild, std::move(file));
        }
    }
    table.clear();
    // The folders follow newest first.
    NtfsTreeNode* tail = LastChild(lostFiles);
    for (auto folder = made.rbegin(); folder != made.rend(); ++folder)
        tail = AppendChild(lostFiles, tail, std::move(*folder));
    return 1;
}

int BuildNtfsTree(const ScanThreadParams& params, const std::string& volumeNodeName) {
    g_strElapsedTime.set("Calculating...");
    g_strStatus.set(" \t  Building virtual file system");
    StepClock clock;
    std::atomic<std::uint64_t>& progress = *params.progress;
    ReportDone(progress, 0);
    *params.busy = true;
    if (StopRequested(params)) return 0;
    NtfsTreeNode* root = params.ntfsRoot;
    NtfsEntryTable* table = params.entryTable->get();
    if (!table) {
        BuildNtfsTopLevel(root, *std::make_unique<NtfsEntryTable>(0), volumeNodeName);
        *params.busy = false;
        return 2;
    }
    BuildNtfsTopLevel(root, *table, volumeNodeName);

    // One walk expands each folder as it is met and lists each file it meets:
    // a file's folders all stand above it by then.
    NtfsTreeNode* const volume = root->firstChild;
    std::uint64_t visits = 0;
    const bool built = WalkTree(volume, [&](NtfsTreeNode* node) {
        if (StopRequested(params)) return false;
        if ((node->attribute == kAttrFolder || node->attribute == kAttrLostFiles) && !node->firstChild) {
            clock.update(g_nProgressTotal, progress);
            ExpandNtfsFolder(node, *table, node->checked, progress);
        }
        const bool listed = node->attribute == kAttrFile && (params.fullScan || node->deleted);
        if (listed) MarkListed(node);
        if (listed || (node->attribute == kAttrFolder && node != volume)) ReportDone(progress, progress + 1);
        if (++visits % kClockEvery == 0) clock.update(g_nProgressTotal, progress);
        return true;
    });
    if (!built) return 0;

    for (NtfsTreeNode* child = root->firstChild->firstChild; child; child = child->next) {
        if (StopRequested(params)) return 0;
        if (child->attribute != kAttrLostFiles) continue;
        clock.update(g_nProgressTotal, progress);
        GatherLostNtfsFiles(child, *table, child->checked, progress);
        break;
    }
    // Entries the build passed over (no name, or no folder that leads to
    // them) are in the total too: the build is done, all of it. A count
    // never goes back.
    ReportDone(progress, std::max<std::uint64_t>(progress, g_nProgressTotal));
    *params.busy = false;
    return 2;
}

namespace {

// The progress total of a tree build: two for each folder, one for each
// deleted file (for each file in a Full Scan).
std::uint64_t CountBuildSteps(const NtfsEntryTable* table, bool fullScan) {
    std::uint64_t total = 0;
    if (!table) return 0;
    table->forEachChained([&](const NtfsChainedEntry& entry) {
        const NtfsTreeNode& e = *entry.node;
        total += e.attribute == kAttrFolder ? 2 : (e.attribute == kAttrFile && (fullScan || e.deleted) ? 1 : 0);
    });
    return total;
}

}  // namespace

std::uint64_t CFileRecovery::CountDeletedNtfsEntries() const { return CountBuildSteps(m_pEntryTable.get(), false); }

std::uint64_t CFileRecovery::CountAllNtfsEntries() const { return CountBuildSteps(m_pEntryTable.get(), true); }

std::uint64_t CFileRecovery::CountFilterHiddenNtfsFiles(const NtfsTreeNode& folder) const {
    return m_pEntryTable ? FilterHiddenFiles(*m_pEntryTable, folder) : 0;
}

namespace {

std::string FastScanVolumeName(const std::string& devicePath) {
    const std::string drive = devicePath.size() >= 6 ? devicePath.substr(4, 2) : std::string();
    platform::VolumeInformation info;
    std::string label;
    if (!drive.empty() && platform::GetVolumeInformationA(drive + "\\", info)) label = info.VolumeName;
    return drive + " " + label + kVolumeSuffix;
}

std::string FullScanVolumeName(const std::string& volumeName) {
    const std::size_t room = kNodeNameChars - std::string_view(kVolumeSuffix).size();
    return volumeName.substr(0, room) + kVolumeSuffix;
}

void RunBuild(const ScanThreadParams& params, const std::string& name) {
    try {
        BuildNtfsTree(params, name);
    } catch (const std::bad_alloc&) {
        platform::MessageBoxA(nullptr, "Not enough memorys,please close some programs and try again.", "",
                              platform::kMbIconExclamation);
        platform::ExitProcess(999);
    }
}

}  // namespace

int CFileRecovery::StartBuildNtfsTree(std::atomic<std::uint64_t>* progress, std::atomic<bool>* busy) {
    ScanThreadParams params = MakeScanParams(progress, busy);
    const std::string name = FastScanVolumeName(params.devicePath);
    StartWorker([params, name] { RunBuild(params, name); }, busy);
    return 0;
}

int CFileRecovery::StartBuildNtfsTreeFullScan(std::atomic<std::uint64_t>* progress, std::atomic<bool>* busy) {
    ScanThreadParams params = MakeScanParams(progress, busy);
    params.fullScan = true;
    const std::string name = FullScanVolumeName(params.volumeName);
    StartWorker([params, name] { RunBuild(params, name); }, busy);
    return 0;
}
