/*
 * Turns directory entries into result nodes and hangs them below their folder. ListFatFolder
 * creates a FolderLister and has the volume reader call its visit() for the entries it finds; the
 * nodes that pass collect below a private head node. attach() then renames namesakes, sets the
 * parent links and hands the whole list to the folder. Until that moment the folder has no
 * children, so a walk that ends early by an exception leaves none half linked, and the lister's
 * destructor frees what was collected.
 */
#include "engine/recovery/FatFolderReader.h"

#include <algorithm>
#include <unordered_map>

#include "engine/common/ProgressState.h"
#include "engine/recovery/ResultRelease.h"
#include "platform/Files.h"
#include "platform/System.h"

namespace {

// A node's name holds at most this many bytes.
constexpr std::size_t kNodeNameBytes = 259;

// The name the windows show, in the ANSI code page, and, where that page
// lacks some of its letters or the name is cut, the letters themselves for the
// save. A short name is written in the OEM code page.
void SetName(FatTreeNode& node, std::u16string_view letters) {
    bool whole = true;
    node.name = platform::Utf16ToAnsi(letters, &whole);
    if (node.name.size() > kNodeNameBytes) {
        node.name.resize(kNodeNameBytes);
        whole = false;
    }
    if (!whole) node.wideName = letters;
}

DateTime6 Stamp(const fat::DosDateTime& t) { return MakeDateTime6(t.year, t.month, t.day, t.hour, t.minute, t.second); }

// The extension comes from the raw short entry even when the node shows a long name. Padding
// spaces are dropped, so a field of "C" and two spaces gives "C".
std::string ExtensionField(const fat::DirEntry& entry) {
    std::string extension(entry.name.begin() + 8, entry.name.end());
    extension.erase(std::remove(extension.begin(), extension.end(), ' '), extension.end());
    return extension;
}

// Only a to z are folded; bytes outside ASCII are compared exactly as they are.
std::string UpperKey(const std::string& name) {
    std::string key = name;
    for (char& c : key)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return key;
}

// The first clusters a sub-folder entry may not take: the folder's own, its
// ancestors' and the FAT32 root folder's.
std::vector<std::uint64_t> ForbiddenFolderClusters(const FatTreeNode* folder, const FatVolumeReader& reader) {
    std::vector<std::uint64_t> clusters;
    for (const FatTreeNode* node = folder; node; node = node->parent) clusters.push_back(node->firstCluster);
    if (reader.fat32()) clusters.push_back(reader.layout().rootCluster);
    return clusters;
}

void AddWork(const FatListingRules& rules, std::uint64_t units) {
    if (!rules.workCounter || units == 0) return;
    ReportMore(*rules.workCounter, units);
}

class FolderLister {
public:
    FolderLister(FatVolumeReader& reader, FatTreeNode* folder, bool root, const FatListingRules& rules)
        : reader_(reader),
          folder_(folder),
          root_(root),
          rules_(rules),
          forbidden_(ForbiddenFolderClusters(folder, reader)) {}

    void visit(const fat::DirItem& item) {
        const fat::DirEntry& entry = item.entry;
        // Dot entries lead back to the folder itself and its parent, and a volume label is no
        // file.
        if (entry.state == fat::EntryState::Dot || entry.isVolumeLabel()) return;
        const bool deleted = entry.isDeleted() || folder_->deleted != 0;
        if (entry.isDirectory()) {
            if (std::find(forbidden_.begin(), forbidden_.end(), entry.firstCluster(reader_.fat32())) !=
                forbidden_.end())
                return;
            // Folders are kept live or deleted, and skip the size range and the filter, because
            // wanted files may lie below them.
            keep(NewFatNode(item, reader_.fat32(), folder_->deleted != 0), true);
            return;
        }
        // A file inside a deleted folder counts as deleted even if its own entry is not marked, so
        // it is kept here when live files are not wanted.
        if (!deleted && !rules_.liveFiles) return;
        OwnedNode<FatTreeNode> node = NewFatNode(item, reader_.fat32(), folder_->deleted != 0);
        if (!root_ && rules_.sizeRangeAndFilter && !passes(*node)) return;
        keep(std::move(node), false);
    }

    std::size_t attach() {
        folder_->hiddenFiles = hidden_;
        // Renaming comes before the nodes are published, so no item path is ever built from an
        // ambiguous name.
        RenameFatNamesakes(head_.firstChild);
        folder_->firstChild = head_.firstChild;
        std::size_t count = 0;
        for (FatTreeNode* node = folder_->firstChild; node; node = node->next, ++count) node->parent = folder_;
        if (folder_->firstChild) folder_->firstChild->previous = nullptr;
        // The folder owns the nodes now; if the head kept its link, the destructor would free them
        // a second time.
        head_.firstChild = nullptr;
        return count;
    }

    ~FolderLister() { EmptyFatTree(&head_); }

private:
    bool passes(const FatTreeNode& node) {
        // Work is counted before any test, so rejected files advance the progress as well. A file
        // of 10,000 bytes on 512-byte sectors adds 19, the division rounding down; the lower bound
        // of 1 prevents a division by zero.
        AddWork(rules_, node.size / std::max<std::uint32_t>(reader_.layout().bytesPerSector, 1));
        if (node.size == 0 || node.size >= kMaxListedFileBytes) return false;
        if (!rules_.filter ||
            PassesSearchFilter(*rules_.filter, {node.attribute, node.name, node.size, &node.created, &node.modified}))
            return true;
        // Only files the filter rejects count as hidden; empty and oversized ones have already
        // left without being counted.
        ++hidden_;
        return false;
    }

    void keep(OwnedNode<FatTreeNode> node, bool isFolder) {
        // A folder whose cluster was reused is still listed, but marked, and ListFatFolder will
        // not read it. This check reads the device in the middle of the directory walk.
        if (isFolder) node->contentLost = reader_.startsFolder(static_cast<std::uint32_t>(node->firstCluster)) ? 0 : 1;
        node->checked = rules_.checked;
        tail_ = AppendChild(&head_, tail_, std::move(node));
    }

    FatVolumeReader& reader_;
    FatTreeNode* folder_;
    bool root_;
    const FatListingRules& rules_;
    std::vector<std::uint64_t> forbidden_;
    FatTreeNode head_;  // owns the kept nodes until attach() hands them to the folder
    FatTreeNode* tail_ = nullptr;
    std::uint32_t hidden_ = 0;  // files the search filter kept out
};

}  // namespace

OwnedNode<FatTreeNode> NewFatNode(const fat::DirItem& item, bool fat32, bool parentDeleted) {
    const fat::DirEntry& entry = item.entry;
    OwnedNode<FatTreeNode> node = MakeNode<FatTreeNode>();
    const bool folder = entry.isDirectory();
    SetName(*node, item.longName.usable() ? item.longName.name : platform::OemToUtf16(entry.shortName('_')));
    node->extension = ExtensionField(entry);
    node->firstCluster = entry.firstCluster(fat32);
    // The size field of a FAT directory entry gives no length for a folder, so folders get 0
    // whatever is stored there.
    node->size = folder ? 0 : entry.size;
    node->attribute = folder ? kAttrFolder : kAttrFile;
    node->deleted = entry.isDeleted() || parentDeleted ? 1 : 0;
    // Whole seconds, as the other dates: the hundredths byte is left out.
    node->created = Stamp(fat::decodeDosDateTime(entry.createDate, entry.createTime));
    node->modified = Stamp(entry.modified());
    // FAT records only a day for the last access, so the time is filled with zeros and just the
    // three date parts are kept.
    const fat::DosDateTime accessed = entry.accessed();
    const DateTime6 day = MakeDateTime6(accessed.year, accessed.month, accessed.day, 0, 0, 0);
    node->accessed = {day[0], day[1], day[2]};
    return node;
}

void RenameFatNamesakes(FatTreeNode* first) {
    std::unordered_map<std::string, bool> seen;  // name -> a folder carries it
    int counter = 0;
    for (FatTreeNode* node = first; node; node = node->next) {
        const bool isFolder = node->attribute == kAttrFolder;
        const auto [it, fresh] = seen.try_emplace(UpperKey(node->name), isFolder);
        // For the folder "Docs", the file "DOCS" and the folder "docs" in this order, the file
        // becomes "$Dir0" and the last folder "$Dir1". With a file "a" first and a folder "A"
        // after it, the folder is renamed and the flag stays false, so a later file "a" keeps its
        // name.
        if (!fresh && (it->second || isFolder)) {
            node->name = "$Dir" + std::to_string(counter++);
            // The old letters must go too, or the save would still use them instead of the new
            // name.
            node->wideName.clear();
        }
    }
}

std::size_t ListFatFolder(FatVolumeReader& reader, FatTreeNode* folder, bool root, const FatListingRules& rules) {
    if (folder->firstChild) return 0;
    FolderLister lister(reader, folder, root, rules);
    const auto visit = [&](const fat::DirItem& item) { lister.visit(item); };
    if (root) {
        reader.forEachRootEntry(visit);
        return lister.attach();
    }
    const auto first = static_cast<std::uint32_t>(folder->firstCluster);
    // Comparing with the narrowed value keeps a cluster number wider than 32 bits from being cut
    // down to that of some other cluster.
    if (folder->firstCluster != first || !reader.startsFolder(first)) return 0;
    const auto clusters = reader.forEachFolderEntry(first, visit, folder->deleted != 0);
    // Progress is in sectors: three clusters of 8 sectors add 24. The root folder's own sectors
    // are not added.
    AddWork(rules, clusters.size() * reader.layout().sectorsPerCluster);
    return lister.attach();
}

// The root itself is not freed, which is why the lister can pass its member head node.
void EmptyFatTree(FatTreeNode* root) {
    FreeChildren(root);
    root->firstChild = root->next = root->previous = root->parent = nullptr;
}
