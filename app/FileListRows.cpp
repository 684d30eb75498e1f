/*
 * Turns a click in a result tree into finished list rows. Each scan kind supplies ClickRows with a
 * test for which nodes to keep and a choice of image, and ClickRows applies them to the clicked
 * file or to the direct children of the clicked folder. RowOf then fills the seven cells in column
 * order; FAT and NTFS nodes share TreeRow, while carved nodes are built apart because they have no
 * dates. The trees are only read, and a null node gives an empty list.
 */
#include "app/FileListRows.h"

#include <cstdint>

#include "engine/common/NumberText.h"

namespace filelist {
namespace {

int ImageOf(std::uint8_t deleted) { return deleted ? kImageDeleted : kImageIntact; }

bool ListsAsFolder(int attribute) { return attribute == kAttrFolder || attribute == kAttrLostFiles; }

// Works for both tree node types because they share these field names; the caller passes the
// location, a first cluster for FAT and a record number for NTFS. It is printed as a signed
// number, so a value with all 64 bits set shows as -1.
template <typename Node>
FileListRow TreeRow(const Node& node, std::uint64_t location, const char* marker, int image) {
    FileListRow row;
    row.texts = {std::string(node.name),
                 std::to_string(node.size),
                 node.extension,
                 std::to_string(static_cast<std::int64_t>(location)),
                 FormatListDate(node.created),
                 FormatListDate(node.modified),
                 marker};
    row.image = image;
    row.checked = node.checked != 0;
    return row;
}

// The clicked file alone when `keep` passes it, else the children that
// `keep` passes, in child-list order.
template <typename Node, typename Keep, typename Image>
std::vector<FileListRow> ClickRows(const Node* current, int attribute, Keep keep, Image image) {
    std::vector<FileListRow> rows;
    if (!current) return rows;
    // The caller's attribute decides this, not the node's own. A clicked file that fails the test
    // leaves the list empty and its siblings are not looked at.
    if (attribute == kAttrFile) {
        if (keep(*current)) rows.push_back(RowOf(*current, kMarkerClickedItem, image(*current)));
        return rows;
    }
    // Follows the sibling chain one level deep, so files inside subfolders are not listed.
    for (const Node* child = current->firstChild; child; child = child->next) {
        if (keep(*child)) rows.push_back(RowOf(*child, kMarkerChild, image(*child)));
    }
    return rows;
}

}  // namespace

std::string FormatListDate(const DateTime6& t) {
    return std::to_string(t[0]) + "-" + std::to_string(t[1]) + "-" + std::to_string(t[2]) + " " + std::to_string(t[3]) +
           ":" + std::to_string(t[4]) + ":" + std::to_string(t[5]);
}

FileListRow RowOf(const FatTreeNode& node, const char* marker, int image) {
    return TreeRow(node, node.firstCluster, marker, image);
}

FileListRow RowOf(const NtfsTreeNode& node, const char* marker, int image) {
    FileListRow row = TreeRow(node, node.recordNumber, marker, image);
    // Index 1 is the size cell, so 4096 becomes "4096 (damaged)" and the cell is no longer a plain
    // number.
    if (node.damaged) row.texts[1] += kDamagedSizeSuffix;
    return row;
}

FileListRow RowOf(const CarvedFileNode& node) {
    FileListRow row;
    row.texts = {node.name,      std::to_string(node.size),
                 node.extension, std::to_string(static_cast<std::int64_t>(node.location)),
                 kNoDate,        kNoDate,
                 kMarkerCarved};
    row.image = kImageDeleted;
    row.checked = node.checked != 0;
    return row;
}

std::vector<FileListRow> QuickFatRows(const FatTreeNode* current, int attribute) {
    // The lambda needs this because one test serves both cases: a clicked file must only be
    // deleted, while a child must also not be a folder.
    const bool file = attribute == kAttrFile;
    return ClickRows(
        current, attribute, [file](const FatTreeNode& n) { return n.deleted && (file || n.attribute != kAttrFolder); },
        [](const FatTreeNode&) { return kImageDeleted; });
}

std::vector<FileListRow> LostFatRows(const FatTreeNode* current, int attribute) {
    const bool file = attribute == kAttrFile;
    return ClickRows(
        current, attribute, [file](const FatTreeNode& n) { return file || n.attribute != kAttrFolder; },
        [](const FatTreeNode& n) { return ImageOf(n.deleted); });
}

std::vector<FileListRow> QuickNtfsRows(const NtfsTreeNode* current, int attribute) {
    // Unlike the FAT lists, this also checks the node's own attribute, so a node that is neither
    // folder nor lost-files entry lists nothing. A null node passes here and is caught in
    // ClickRows.
    if (current && attribute != kAttrFile && !ListsAsFolder(current->attribute)) return {};
    const bool file = attribute == kAttrFile;
    // NTFS children must carry exactly the file attribute and a name, where FAT accepts anything
    // but a folder.
    return ClickRows(
        current, attribute,
        [file](const NtfsTreeNode& n) { return n.deleted && (file || (n.attribute == kAttrFile && !n.name.empty())); },
        [](const NtfsTreeNode&) { return kImageDeleted; });
}

std::vector<FileListRow> LostNtfsRows(const NtfsTreeNode* current, int attribute) {
    if (current && attribute != kAttrFile && !ListsAsFolder(current->attribute)) return {};
    // Intact files are kept too, so the image is chosen per node from its deleted flag.
    const bool file = attribute == kAttrFile;
    return ClickRows(
        current, attribute,
        [file](const NtfsTreeNode& n) { return file || (n.attribute == kAttrFile && !n.name.empty()); },
        [](const NtfsTreeNode& n) { return ImageOf(n.deleted); });
}

std::vector<FileListRow> CarvedRows(const CarvedFileNode* folder) {
    std::vector<FileListRow> rows;
    if (!folder) return rows;
    for (const CarvedFileNode* child = folder->firstChild; child; child = child->next) {
        // Carved entries of size 0 are left out, so a folder holding only those gives an empty
        // list.
        if (child->size > 0) rows.push_back(RowOf(*child));
    }
    return rows;
}

std::uint64_t HiddenFatFiles(const FatTreeNode* current, int attribute) {
    // The count is read from the node and not worked out here.
    return current && attribute != kAttrFile ? current->hiddenFiles : 0;
}

// With 1 and no files listed the text starts "1 file hidden by"; with 3 beside listed files it
// starts "3 more files hidden by".
std::string HiddenFilesText(std::uint64_t hidden, bool filesListed, std::string_view hiddenBy) {
    return FormatWithThousands(static_cast<long long>(hidden)) + (filesListed ? " more" : "") +
           (hidden == 1 ? " file" : " files") + " hidden by " + std::string(hiddenBy);
}

// Carries the child marker wherever the node sits in the tree, since no clicked item is involved.
FileListRow FilteredRow(const FatTreeNode& node) { return RowOf(node, kMarkerChild, ImageOf(node.deleted)); }

FileListRow FilteredRow(const NtfsTreeNode& node) { return RowOf(node, kMarkerChild, ImageOf(node.deleted)); }

}  // namespace filelist
