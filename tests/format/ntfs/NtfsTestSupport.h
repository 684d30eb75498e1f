// Helpers of the NTFS decoder tests: fixture files, the independent tools'
// listings, and MFT records read from an image through the decoders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "format/ByteReader.h"
#include "format/ntfs/NtfsBootSector.h"
#include "format/ntfs/NtfsRunList.h"

#include <gtest/gtest.h>

namespace ntfstest {

// The record size of every fixture volume and MFT file.
inline constexpr std::size_t kRecordBytes = 1024;

std::string windowsImage(const std::string& name);   // in $VELMARIS_WINDOWS_IMAGES
std::string volumeFixture(const std::string& name);  // in $VELMARIS_TEST_DATA/ntfs-volumes
std::string clusterFixture(const std::string& name);  // in $VELMARIS_TEST_DATA/ntfs-clusters

std::vector<std::uint8_t> readFile(const std::string& path);
std::vector<std::uint8_t> readAt(const std::string& path, std::uint64_t offset, std::size_t count);

std::string toUtf8(const std::u16string& text);

// A corrupt variant of a good structure: one little-endian field replaced, and
// the fault a decoder must report for it.
template <typename FaultT>
struct PatchCase {
    const char* what;
    std::size_t offset;
    std::size_t width;
    std::uint64_t value;
    FaultT fault;

    std::vector<std::uint8_t> applyTo(std::vector<std::uint8_t> bytes) const {
        EXPECT_TRUE(platform::putLeN(bytes, offset, width, value)) << what;
        return bytes;
    }
};

// One line of `fls -r -p -l`: "r/r * 64-128-2:<TAB>Docs/name<TAB>mtime...".
struct FlsEntry {
    std::uint64_t record = 0;
    bool deleted = false;
    bool directory = false;
    bool attributesShown = false;  // "64-128-2" rather than "64": fls could read the record's attributes
    std::string path;
    std::vector<std::string> columns;  // with -l: mtime, atime, ctime, crtime, size, uid, gid
};

// The file and folder entries of an fls listing: alternate streams, orphans and
// reallocated names are left out.
std::vector<FlsEntry> readFls(const std::string& path);

// "Key: value" lines of fsstat.
std::map<std::string, std::string> readFsstat(const std::string& path);

// An image's MFT, found through its boot sector and the runs of record 0.
struct MftOnImage {
    std::string image;
    ntfs::BootSector boot;
    std::vector<ntfs::Run> runs;

    static MftOnImage open(const std::string& image);
    std::uint64_t recordCount() const;
    std::vector<std::uint8_t> record(std::uint64_t number) const;  // as read, not fixed up
    // The bytes of a run list's clusters, holes as zeros, cut to `size`.
    std::vector<std::uint8_t> readRuns(const std::vector<ntfs::Run>& runs, std::uint64_t size) const;
};

}  // namespace ntfstest
