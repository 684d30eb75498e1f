// Helpers of the NTFS volume-library suite: fixture images opened as disks,
// and what ntfs-3g's tools said about them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fs/ntfs/NtfsLibTypes.h"
#include "platform/Device.h"

namespace ntfslibtest {

std::string libraryFixture(const std::string& name);  // in $VELMARIS_TEST_DATA/ntfs-library

// Makes `image` disk 0, of `sectorBytes`-byte sectors, and opens it read-only.
platform::DeviceHandle openImageAsDisk(const std::string& image, std::uint32_t sectorBytes = 512);

// A copy of a fixture in a fresh temporary folder, for tests that damage it.
std::string copyToTemp(const std::string& image, const std::string& name);

// "Key: value" of ntfsinfo -m (the first line with that key), "" when absent.
std::string infoValue(const std::string& path, const std::string& key);

// The runs of the unnamed $DATA attribute in an ntfsinfo -v dump, over all its
// extents, with neighbours that continue each other joined.
std::vector<ntfs::runlist_element> dataRunsFromInfo(const std::string& path);

// Joins runs that continue each other and drops terminators and unmapped parts.
std::vector<ntfs::runlist_element> coalesce(const ntfs::runlist& runs);

// "inode<TAB>file" lines of NAME.files.
std::vector<std::pair<std::uint64_t, std::string>> filesOf(const std::string& name);

}  // namespace ntfslibtest
