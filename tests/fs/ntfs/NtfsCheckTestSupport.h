// Helpers of the check and label suite: its fixture volume, where a record
// lies in an image, damage patched into copies, and an image's digest.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ntfschecktest {

std::string checkFixture(const std::string& name);  // in $VELMARIS_TEST_DATA/ntfs-check

// The inode of `path` in label11.inodes.
std::uint64_t label11Inode(const std::string& path);

// The inode of `path` in NAME.inodes ("inode<TAB>path" lines; paths may hold blanks).
std::uint64_t fixtureInode(const std::string& name, const std::string& path);

// The byte offset of MFT record `record` in an image whose MFT starts in one
// piece (the fixtures' small volumes).
std::uint64_t mftRecordOffset(const std::string& image, std::uint64_t record);

std::vector<std::uint8_t> readAt(const std::string& image, std::uint64_t offset, std::size_t bytes);
void patch(const std::string& image, std::uint64_t offset, const std::vector<std::uint8_t>& bytes);

// sha256sum's digest natively; under Wine, which cannot run it, the bytes.
std::string digestOf(const std::string& image);

// A copy of `image` in a folder of its own, removed with the object. The
// image set is emptied first, as the backend holds listed images open.
class TempCopy {
public:
    explicit TempCopy(const std::string& image);
    ~TempCopy();
    TempCopy(const TempCopy&) = delete;
    TempCopy& operator=(const TempCopy&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace ntfschecktest
