#include "format/fat/FatDirectory.h"

namespace fat {

WalkState DirectoryWalker::feed(platform::Bytes directory, const std::function<Visit(const DirItem&)>& visit) {
    for (std::size_t offset = 0; offset + kDirEntryBytes <= directory.size(); offset += kDirEntryBytes) {
        const DirEntry entry = *decodeDirEntry(directory, offset);
        if (entry.state == EntryState::End) {
            names_.reset();
            if (stopAtEnd_) return WalkState::Ended;
            continue;
        }
        if (entry.isLongNamePiece()) {
            names_.add(*decodeLfnPiece(directory, offset));
            continue;
        }
        DirItem item{entry, names_.takeFor(entry), offset};
        if (visit(item) == Visit::Stop) return WalkState::Stopped;
    }
    return WalkState::More;
}

bool startsFolder(platform::Bytes cluster, std::uint32_t firstCluster, bool fat32) {
    auto dot = decodeDirEntry(cluster, 0);
    auto dotDot = decodeDirEntry(cluster, kDirEntryBytes);
    if (!dot || !dotDot) return false;
    if (dot->state != EntryState::Dot || dot->name[1] != ' ' || !dot->isDirectory()) return false;
    if (dotDot->state != EntryState::Dot || dotDot->name[1] != '.' || !dotDot->isDirectory()) return false;
    return firstCluster == 0 || dot->firstCluster(fat32) == firstCluster;
}

}  // namespace fat
