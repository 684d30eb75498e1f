// Fast Scan of a FAT volume: the root folder when the scan runs, each other
// folder when it is first opened.
#include <new>
#include <unordered_set>

#include "engine/common/ErrorBox.h"
#include "engine/recovery/FatFolderReader.h"
#include "engine/recovery/FileRecovery.h"
#include "engine/recovery/NodeStack.h"
#include "platform/Volumes.h"

namespace {

// The drive's two characters from "\\.\X:", a blank, its label when it has
// one, and the file system in parentheses.
std::string FastScanVolumeName(const std::string& devicePath, std::string_view suffix) {
    const std::string drive = devicePath.size() >= 6 ? devicePath.substr(4, 2) : std::string();
    platform::VolumeInformation info;
    std::string label;
    if (!drive.empty() && platform::GetVolumeInformationA(drive + "\\", info)) label = info.VolumeName;
    return drive + " " + label + std::string(suffix);
}

FatListingRules FastScanRules(std::uint8_t checked) {
    FatListingRules rules;
    rules.checked = checked;
    return rules;
}

}  // namespace

int CFileRecovery::ListFatVolumeFastScan(std::string_view suffix) {
    if (!m_pFatRoot || !m_FatBoot.usable) return 0;
    DeviceByteSource device(m_szDevicePath);
    if (!device.valid()) ExitOutOfMemory();
    try {
        FatVolumeReader reader(device, 0, m_FatBoot.layout);
        EmptyFatTree(m_pFatRoot.get());
        OwnedNode<FatTreeNode> owned = MakeNode<FatTreeNode>();
        FatTreeNode* volume = owned.get();
        volume->attribute = kAttrFolder;
        volume->name = FastScanVolumeName(m_szDevicePath, suffix);
        AppendChild(m_pFatRoot.get(), static_cast<FatTreeNode*>(nullptr), std::move(owned));
        ListFatFolder(reader, volume, true, FastScanRules(0));
    } catch (const std::bad_alloc&) {
        ExitOutOfMemory();
    }
    return 2;
}

int CFileRecovery::ListFat32VolumeFastScan() { return ListFatVolumeFastScan(" (FAT32)"); }

int CFileRecovery::ListFat16VolumeFastScan() { return ListFatVolumeFastScan(" (FAT16)"); }

std::size_t CFileRecovery::ReadFatSubtreeFastScan(FatTreeNode* folder) {
    if (!folder || folder->attribute != kAttrFolder || !m_FatBoot.usable) return 0;
    DeviceByteSource device(m_szDevicePath);
    if (!device.valid()) return 0;
    std::size_t read = 0;
    try {
        FatVolumeReader reader(device, 0, m_FatBoot.layout);
        // A broken volume may lead several folders to one cluster: each
        // cluster is listed once, so the walk ends however the entries point.
        std::unordered_set<std::uint64_t> listed;
        NodeStack<FatTreeNode> stack;
        stack.push(folder);
        while (FatTreeNode* node = stack.pop()) {
            if (!node->firstChild && listed.insert(node->firstCluster).second) {
                ListFatFolder(reader, node, false, FastScanRules(0));
                ++read;
            }
            for (FatTreeNode* child = node->firstChild; child; child = child->next)
                if (child->attribute == kAttrFolder) stack.push(child);
        }
    } catch (const std::bad_alloc&) {
        ExitOutOfMemory();
    }
    return read;
}

int CFileRecovery::ReadFatFolderFastScan(FatTreeNode* folder, std::uint8_t checked, std::uint64_t& checkedNodes) {
    checkedNodes = 0;
    if (!folder || folder->attribute != kAttrFolder || !m_FatBoot.usable) return 2;
    DeviceByteSource device(m_szDevicePath);
    if (!device.valid()) return 2;
    try {
        FatVolumeReader reader(device, 0, m_FatBoot.layout);
        const std::size_t added = ListFatFolder(reader, folder, false, FastScanRules(checked));
        if (checked) checkedNodes = added;
    } catch (const std::bad_alloc&) {
        ExitOutOfMemory();
    }
    return 2;
}
