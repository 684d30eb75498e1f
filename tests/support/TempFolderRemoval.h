// Removing a test's temporary folder with the disk images in it.
#pragma once

#include <filesystem>

#include "platform/DiskImages.h"

namespace testsupport {

// Removes `folder` and everything in it. Windows deletes no file that is
// still open, and the image set keeps its disks' files open for as long as it
// lists them: the set lets them go first, or every image a test made would
// stay behind in the temporary folder (a disk's worth per test). Handles the
// caller still holds keep their files; close them before.
inline void removeTempFolder(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    if (!error) return;
    platform::UseDiskImages("");
    std::filesystem::remove_all(folder, error);
}

}  // namespace testsupport
