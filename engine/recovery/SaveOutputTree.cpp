/*
 * Makes the folders and files of one save as they are needed. Folders are made from the root down
 * and remembered by node, and files are then created in the folder handed back. Both draw their
 * names from the same record of claimed names before asking the system, so a name refused as taken
 * stays claimed and the next try gets another number. Paths for display are worked out without
 * claiming or making anything.
 */
#include "engine/recovery/SaveOutputTree.h"

#include "engine/recovery/RecoveredFileCopy.h"

namespace {

// A name taken on the disk by something this save did not make is passed
// over; after this many tries the file is given up.
constexpr unsigned kCreateAttempts = 1000;

std::string Join(const std::string& folder, const std::string& name) {
    return folder + platform::kPathSeparator + name;
}

}  // namespace

SaveOutputTree::SaveOutputTree(std::string_view targetFolder) : root_(targetFolder) {
    // Only the separator that joins the folder to the names below it is
    // taken off; "C:\" keeps working as "C:" + "\name".
    while (!root_.empty() && (root_.back() == '\\' || root_.back() == '/')) root_.pop_back();
}

std::string SaveOutputTree::folderFor(const std::vector<Folder>& folders, std::string& failure) {
    std::string path = root_;
    for (const Folder& folder : folders) {
        // A folder made earlier keeps the path it got, number included, so all files of its node
        // land together.
        if (const auto made = folders_.find(folder.node); made != folders_.end()) {
            path = made->second;
            continue;
        }
        // Held fixed over the tries, so that a retry replaces the last name instead of nesting
        // below it.
        const std::string parent = path;
        for (unsigned attempt = 0;; ++attempt) {
            path = Join(parent, names_.claim(parent, folder.name));
            if (platform::CreateFolder(path)) break;
            const std::uint32_t error = platform::GetLastError();
            // Only a taken name is worth another number; any other error would meet the next name
            // as well.
            if (error != platform::kErrorAlreadyExists || attempt + 1 >= kCreateAttempts) {
                failure = "its folder cannot be made: " + DescribeWriteError(error);
                return {};
            }
        }
        folders_[folder.node] = path;
    }
    return path;
}

std::string SaveOutputTree::relativePath(const std::string& path) const {
    if (path.size() <= root_.size() || path.compare(0, root_.size(), root_) != 0) return path;
    // The extra 1 skips the separator: with root "C:\out", "C:\out\a\b.txt" gives "a\b.txt".
    return path.substr(root_.size() + 1);
}

std::string SaveOutputTree::shownPath(const std::vector<Folder>& folders, const std::string& cleanName) const {
    std::string path;
    for (const Folder& folder : folders) {
        if (const auto made = folders_.find(folder.node); made != folders_.end()) {
            // Replaces what was gathered so far, because the stored path already holds the
            // parents.
            path = relativePath(made->second) + platform::kPathSeparator;
            continue;
        }
        path += folder.name + platform::kPathSeparator;
    }
    return path + cleanName;
}

platform::OutputFile SaveOutputTree::createFile(const std::string& folder, const std::string& cleanName,
                                                std::string& path, std::string& failure) {
    for (unsigned attempt = 0; attempt < kCreateAttempts; ++attempt) {
        path = Join(folder, names_.claim(folder, cleanName));
        platform::OutputFile file = platform::CreateNewFile(path);
        if (file.valid()) return file;
        const std::uint32_t error = platform::GetLastError();
        // As with folders, only a name already taken leads to another claim.
        if (error != platform::kErrorFileExists && error != platform::kErrorAlreadyExists) {
            failure = "it cannot be created: " + DescribeWriteError(error);
            return {};
        }
    }
    failure = "no free name for it";
    return {};
}
