/*
 * Picks a free path for the next preview copy after deleting the previous one; path_ is the sole
 * record of which file Discard may remove.
 */
#include "app/PreviewTempFile.h"

#include <filesystem>

#include "engine/recovery/SaveNames.h"
#include "platform/Files.h"

namespace {

namespace fs = std::filesystem;

fs::path HostPath(const std::string& utf8) {
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

bool Taken(const std::string& utf8) {
    std::error_code error;
    // Looks at a link itself, so a dangling link still counts as taken.
    return fs::symlink_status(HostPath(utf8), error).type() != fs::file_type::not_found;
}

}  // namespace

const std::string& PreviewTempFile::Prepare(std::string_view folder, std::string_view ansiName) {
    Discard();
    const std::string first = PreviewFilePath(folder, ansiName);
    // Without a separator npos + 1 wraps to 0, and the whole text is the name.
    const std::size_t cut = first.find_last_of("/\\") + 1;
    const std::string name = first.substr(cut);
    path_ = first;
    for (unsigned number = 2; Taken(path_); ++number) path_ = first.substr(0, cut) + NumberedName(name, number);
    return path_;
}

void PreviewTempFile::Discard() {
    if (path_.empty()) return;
    std::error_code ignored;
    fs::remove(HostPath(path_), ignored);
    path_.clear();
}
