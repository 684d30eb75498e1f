/*
 * Builds the nodes of the carved-file tree and files each find into a folder of its type. Folders
 * and files are both inserted at the front, so a folder's first child is its latest file and its
 * last child the earliest. AppendRangeSuffix reads the range of numbers from those two ends, so it
 * relies on files being added in ascending number and belongs after the last one.
 */
#include "engine/recovery/CarvedFileTree.h"

#include <new>
#include <string>

#include "engine/carve/DeepScanTypes.h"
#include "engine/common/ErrorBox.h"

namespace {

constexpr std::size_t kNameChars = 255;
constexpr std::size_t kExtensionChars = 5;

// The non-throwing new returns null on failure, so running out of memory ends in ExitOutOfMemory
// and callers need not check the node.
OwnedNode<CarvedFileNode> NewNode() {
    OwnedNode<CarvedFileNode> node(new (std::nothrow) CarvedFileNode{});
    if (!node) ExitOutOfMemory();
    return node;
}

std::string Cut(std::string_view text, std::size_t chars) { return std::string(text.substr(0, chars)); }

}  // namespace

OwnedNode<CarvedFileNode> NewTypeFolderNode(int type) {
    OwnedNode<CarvedFileNode> folder = NewNode();
    folder->attribute = kAttrFolder;
    folder->type = type;
    const std::string_view extension = engine::DeepScanTypeExtension(type);
    // An unknown type keeps the empty name; a caller can set its own afterwards.
    if (!extension.empty()) folder->name = "recovered_" + std::string(extension) + "_files";
    return folder;
}

OwnedNode<CarvedFileNode> NewCarvedFileNode(int type, std::uint64_t location, std::uint32_t size, int fileNumber,
                                            std::string_view extension, std::string_view name) {
    OwnedNode<CarvedFileNode> file = NewNode();
    file->attribute = kAttrFile;
    file->type = type;
    file->location = location;
    file->size = size;
    file->fileNumber = fileNumber;
    file->extension = Cut(extension, kExtensionChars);
    file->name = Cut(name, kNameChars);
    return file;
}

int AddCarvedFile(CarvedFileNode* recovered, int type, std::uint64_t location, std::uint32_t size, int fileNumber,
                  std::string_view extension, std::string_view name) {
    CarvedFileNode* folder = recovered->firstChild;
    // A folder counting 500 files still takes one more; at 501 it is passed over, and the next
    // file of the type opens a new folder. Compared as unsigned, a negative count would also pass
    // for full.
    while (folder && !(folder->type == type &&
                       static_cast<unsigned>(folder->folderFileCount) < static_cast<unsigned>(kCarvedFilesPerFolder))) {
        folder = folder->next;
    }
    // The tree takes ownership of the new folder here; the raw pointer returned is just for
    // filling it.
    if (!folder) folder = InsertChild(recovered, static_cast<CarvedFileNode*>(nullptr), NewTypeFolderNode(type));
    InsertChild(folder, static_cast<CarvedFileNode*>(nullptr),
                NewCarvedFileNode(type, location, size, fileNumber, extension, name));
    // The search above judges fullness by this count alone, so it must rise with every file
    // inserted.
    ++folder->folderFileCount;
    return 1;
}

std::string CarvedFileName(int type, int fileNumber) {
    return "recovered_" + std::string(engine::DeepScanTypeExtension(type)) + "_file(" + std::to_string(fileNumber) +
           ")." + std::string(engine::DeepScanFileExtension(type));
}

// Files numbered 0 to 500 add "(0-500)". A second call on the same folder would append a second
// range.
void AppendRangeSuffix(CarvedFileNode* folder) {
    const CarvedFileNode* newest = folder->firstChild;
    if (!newest) return;
    const CarvedFileNode* oldest = LastChild(folder);
    // The cut comes after the suffix is added, so a name near the limit loses the end of its
    // range, not the limit.
    folder->name =
        Cut(folder->name + "(" + std::to_string(oldest->fileNumber) + "-" + std::to_string(newest->fileNumber) + ")",
            kNameChars);
}
