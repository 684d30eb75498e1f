// Helpers of the resize suite: fixture copies opened as a writable disk, the
// files' bytes as ntfscat gives them, and what the tools say of a volume.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Device.h"

namespace ntfsresizetest {

// The fixture images have 512-byte sectors.
inline constexpr std::uint32_t kSector = 512;

std::string resizeFixture(const std::string& name);  // in $VELMARIS_TEST_DATA/ntfs-resize

// A copy of an image (or of part of it) in a temporary folder of its own,
// made disk 0 and opened for reading and writing.
class DiskCopy {
public:
    // The image's bytes at `at` of a disk of `disk_bytes` (0: the image's size).
    explicit DiskCopy(const std::string& image, std::uint64_t at = 0, std::uint64_t disk_bytes = 0);
    ~DiskCopy();
    DiskCopy(const DiskCopy&) = delete;
    DiskCopy& operator=(const DiskCopy&) = delete;

    const platform::DeviceHandle* disk() const { return &disk_; }
    const std::string& path() const { return path_; }
    std::uint64_t sectors() const;
    // Closes the disk so the tools see every write; reopen() opens it again.
    void close();
    void reopen();
    // `bytes` of the disk from `at` into a file of their own in the folder.
    std::string cutOut(std::uint64_t at, std::uint64_t bytes, const std::string& name) const;

private:
    std::string path_;
    platform::DeviceHandle disk_;
};

// A disk that holds an image as a partition at `at` with `slack` free bytes
// after it, between sentinel bytes of `guard` bytes on either side, which no
// operation on the partition may change.
struct GuardedLayout {
    std::uint64_t at = 0;     // the partition's first byte (after the front guard)
    std::uint64_t bytes = 0;  // the partition: the image and the slack
    std::uint64_t guard = 0;
};
GuardedLayout guardedLayout(const std::string& image, std::uint64_t guard, std::uint64_t slack);
// Fills the guards of a copy made with the layout's `at` and disk size.
void fillGuards(const std::string& disk, const GuardedLayout& layout);
// "" when both guards still hold their sentinel bytes, else where they differ.
std::string guardsChanged(const std::string& disk, const GuardedLayout& layout);

// SHA-256 of every path as written when the fixture was made (NAME.sha256).
std::map<std::string, std::string> knownHashes(const std::string& name);
// SHA-256 of ntfscat's bytes of every path ("<ntfscat failed>" when it fails).
std::map<std::string, std::string> ntfscatHashes(const std::string& image, const std::vector<std::string>& paths);

// ntfscat's bytes of every path.
std::map<std::string, std::string> filesByPath(const std::string& image, const std::vector<std::string>& paths);
std::vector<std::string> fileList(const std::string& name);  // NAME.files
std::vector<std::string> pathsOfFiles(const std::map<std::string, std::string>& files);

// A field of ntfsinfo -m ("Volume Size in Clusters"), -1 when absent.
std::int64_t infoNumber(const std::string& image, const std::string& key);

// The clusters that the volume's files use, by the library's own MFT walk.
std::int64_t referencedClusters(const platform::DeviceHandle* disk, std::int64_t partition_offset);

// The byte of the disk that holds byte `pos` of attribute `type` (named
// `name`) of record `record` of the volume at the disk's start.
std::uint64_t attributeByte(const platform::DeviceHandle* disk, std::uint64_t record, std::uint32_t type,
                            std::u16string_view name, std::int64_t pos);

std::string fileHash(const std::string& path);

// A $LogFile restart page (4096 bytes) as the journal writes it.
struct RestartPageSpec {
    std::uint64_t lsn = 10;
    bool clean = true;
    std::int16_t major = 1, minor = 1;
    std::uint32_t pageSize = 4096;
};
std::vector<std::uint8_t> restartPage(const RestartPageSpec& p, std::int64_t logBytes);

// Where the copy's $LogFile data starts (bytes from the volume's start) and its size.
void locateLog(const platform::DeviceHandle* disk, std::uint64_t& at, std::int64_t& bytes);
// Writes restart pages at positions of the log into the (closed) image file.
void writeLogPages(const std::string& image, std::uint64_t logAt, std::int64_t logBytes,
                   const std::vector<std::pair<std::uint64_t, RestartPageSpec>>& pages);

// Sectors per cluster of an image, as ntfsinfo reports it.
std::uint32_t clusterSectors(const std::string& image);

}  // namespace ntfsresizetest
