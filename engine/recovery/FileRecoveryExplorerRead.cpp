// The partition explorer's FAT side: the boot sector of a found partition and
// its folders, read straight from the physical disk that holds it. The disk
// is only ever opened for reading: the user is looking, not restoring yet.
#include <new>
#include <vector>

#include "engine/common/ByteSource.h"
#include "engine/common/ErrorBox.h"
#include "engine/recovery/FatBoot.h"
#include "engine/recovery/FatExplorerFolders.h"
#include "engine/recovery/FatFolderReader.h"
#include "engine/recovery/FileRecovery.h"
#include "engine/recovery/NtfsScanTypes.h"
#include "platform/Device.h"

namespace {

constexpr std::size_t kExplorerBootSectorBytes = 512;

void ShowOpenFailed() { ShowErrorBox("Open device failed.", platform::kMbIconExclamation); }

void ShowNoMemory() { ShowErrorBox("Can not get more memory.", platform::kMbIconExclamation); }

}  // namespace

int CFileRecovery::ReadExplorerBootSector(ByteSource& device, std::uint64_t offset, fat::FatType chosen) {
    // A whole sector of a 4 KiB-sector disk when the disk allows it, else the
    // 512 bytes every boot sector has.
    std::vector<std::uint8_t> sector(kBootReadBytes);
    if (!device.read(offset, sector)) {
        sector.resize(kExplorerBootSectorBytes);
        if (!device.read(offset, sector)) {
            ShowErrorBox("The boot sector of this partition can not be read.", platform::kMbIconExclamation);
            return 1;
        }
    }
    FatBootFields fields;
    if (DecodeFatBootFields(sector, chosen, fields) != 0) {
        ShowErrorBox("The boot sector of this partition holds no FAT file system.", platform::kMbIconExclamation);
        return -1;
    }
    m_ExplorerBoot = fields;
    return 0;
}

int CFileRecovery::ReadExplorerFatRoot(int disk, std::uint64_t offset, std::string_view label, fat::FatType chosen) {
    try {
        if (!m_pExplorerFatRoot) {
            m_pExplorerFatRoot = MakeNode<FatTreeNode>();
            m_pExplorerFatRoot->attribute = kAttrFolder;
        }
        FatTreeNode* root = m_pExplorerFatRoot.get();
        FreeExplorerFatTree();
        OwnedNode<FatTreeNode> owned = MakeNode<FatTreeNode>();
        owned->name = std::string(label.substr(0, kExplorerLabelChars));
        FatTreeNode* labelNode = AppendChild(root, static_cast<FatTreeNode*>(nullptr), std::move(owned));

        // A record that does not decode is not kept, so no folder is ever read
        // through the layout of another partition.
        m_ExplorerBoot = FatBootFields{};
        DeviceByteSource device(platform::physicalDriveName(disk));
        if (!device.valid()) {
            ShowOpenFailed();
            return 0;
        }
        if (ReadExplorerBootSector(device, offset, chosen) != 0) return 0;
        FatVolumeReader reader(device, offset, m_ExplorerBoot.layout);
        ReadExplorerFolder(reader, labelNode, true, 0);
    } catch (const std::bad_alloc&) {
        ShowNoMemory();
        return 0;
    }
    return 2;
}

int CFileRecovery::ExpandExplorerFatFolder(int disk, std::uint64_t offset, explorer::FolderTreeView& tree,
                                           explorer::Item item, std::uint8_t checked) {
    FatTreeNode* folder = m_pExplorerFatNode;
    if (!folder || folder->attribute != kAttrFolder || !m_ExplorerBoot.usable) return 2;
    DeviceByteSource device(platform::physicalDriveName(disk));
    if (!device.valid()) {
        ShowOpenFailed();
        return 0;
    }
    // A folder is read once; asked again, only its placeholder goes.
    const bool readBefore = folder->firstChild != nullptr;
    try {
        FatVolumeReader reader(device, offset, m_ExplorerBoot.layout);
        if (!readBefore) ReadExplorerFolder(reader, folder, false, checked);
    } catch (const std::bad_alloc&) {
        ShowNoMemory();
        return 0;
    }
    const explorer::Item first = tree.GetChildItem(item);
    if (first != 0 && tree.GetItemText(first) == explorer::kPlaceholderText) tree.DeleteItem(first);
    if (!readBefore) AddExplorerFolderItems(tree, item, folder, explorer::kFolderImages, checked != 0);
    return 2;
}

int CFileRecovery::ReadExplorerFat32Root(int disk, std::uint64_t offset, std::string_view label) {
    return ReadExplorerFatRoot(disk, offset, label, fat::FatType::Fat32);
}

int CFileRecovery::ReadExplorerFat16Root(int disk, std::uint64_t offset, std::string_view label) {
    return ReadExplorerFatRoot(disk, offset, label, fat::FatType::Fat16);
}

int CFileRecovery::ExpandExplorerFat16Folder(int disk, std::uint64_t offset, explorer::FolderTreeView& tree,
                                             explorer::Item item, std::uint8_t checked) {
    return ExpandExplorerFatFolder(disk, offset, tree, item, checked);
}

int CFileRecovery::ExpandExplorerFat32Folder(int disk, std::uint64_t offset, explorer::FolderTreeView& tree,
                                             explorer::Item item, std::uint8_t checked) {
    return ExpandExplorerFatFolder(disk, offset, tree, item, checked);
}
