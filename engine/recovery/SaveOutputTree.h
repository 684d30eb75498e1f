// The output side of one save: below the folder the user chose (kept exactly
// as given), the folders that lead to each saved file, made through the file
// system as a file first needs them, and each file created new under a name
// that nothing else of the save, or already on the disk, has.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "engine/recovery/SaveNames.h"
#include "platform/Files.h"

class SaveOutputTree {
public:
    // `targetFolder`: the user's folder (UTF-8).
    explicit SaveOutputTree(std::string_view targetFolder);

    // The output folder of a node whose folders, top first, are `folders`
    // (each an identity and a cleaned name); empty with `failure` set when a
    // folder cannot be made.
    struct Folder {
        const void* node;
        std::string name;
    };
    std::string folderFor(const std::vector<Folder>& folders, std::string& failure);

    // Creates a new file for `cleanName` in `folder`; its path goes to `path`.
    // An empty file object with `failure` set when it cannot be created.
    platform::OutputFile createFile(const std::string& folder, const std::string& cleanName, std::string& path,
                                    std::string& failure);

    // A path this tree made, as it lies inside the saved folder.
    std::string relativePath(const std::string& path) const;
    // Where a file named `cleanName` in `folders` goes inside the saved
    // folder, before (or without) its folders being made.
    std::string shownPath(const std::vector<Folder>& folders, const std::string& cleanName) const;

    // The folder the files go below (UTF-8).
    const std::string& root() const { return root_; }
    // Whether the folder of `node` was made by this save already.
    bool made(const void* node) const { return folders_.contains(node); }

private:
    std::string root_;
    OutputNames names_;
    std::map<const void*, std::string> folders_;  // node -> its output folder
};
