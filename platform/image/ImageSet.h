// The image backend's state: the disks, and the system's view of their
// volumes (DOS device definitions, mount points, automount).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/DiskImages.h"
#include "platform/Guid.h"
#include "platform/Volumes.h"
#include "platform/image/ImageDisk.h"
#include "platform/image/LayoutReader.h"

namespace platform::image {

// A partition as a volume device sees it.
struct PartitionRef {
    std::shared_ptr<ImageDisk> disk;
    PartitionInformationEx info;
};

class ImageSet {
public:
    static ImageSet& instance();

    void load(const std::vector<DiskImageSpec>& specs);
    std::shared_ptr<ImageDisk> disk(int number);

    // Re-reads a disk's layout after it changed: volumes of new partitions
    // get letters (as the mount manager gives them) and their arrival is
    // broadcast.
    void layoutChanged(int number);

    // The partition an NT device path "\Device\HarddiskN\PartitionM" names.
    std::optional<PartitionRef> resolveDevicePath(const std::string& ntPath);
    // The partition a drive letter stands for: kErrorFileNotFound when the
    // letter is not defined, kErrorPathNotFound when its target is gone.
    std::optional<PartitionRef> resolveLetter(char letter, Win32Error& error);
    std::optional<PartitionRef> resolveVolumeName(std::string_view volumeName);
    std::string volumeNameOf(const PartitionRef& partition);

    // The DOS device table.
    std::optional<std::string> dosDevice(char letter);
    void defineDosDevice(char letter, std::string target);
    bool removeDosDevice(char letter, std::optional<std::string_view> exactTarget);
    std::vector<char> definedLetters();

    bool setMountPoint(char letter, std::string_view volumeName);
    bool deleteMountPoint(char letter);
    void setAutoMount(bool enabled);

    void setListener(VolumeChangeListener listener);
    void broadcast(std::uint32_t event, std::uint32_t unitMask);

private:
    std::string volumeNameLocked(int disk, std::uint64_t offset);
    std::optional<PartitionRef> resolveDevicePathLocked(const std::string& ntPath);
    std::optional<char> freeLetterLocked();
    std::uint32_t mountNewVolumesLocked(int number, bool onlyFileSystems);

    std::recursive_mutex mutex_;
    std::vector<std::shared_ptr<ImageDisk>> disks_;
    std::map<char, std::vector<std::string>> dosDevices_;
    std::map<char, std::string> mountPoints_;
    std::map<std::pair<int, std::uint64_t>, Guid> volumeIds_;
    std::map<int, std::set<std::uint64_t>> knownPartitions_;
    bool autoMount_ = true;
    VolumeChangeListener listener_;
};

std::string partitionDevicePath(int disk, std::uint32_t partitionNumber);

// The first letter the images' volumes get.
inline constexpr char kFirstImageLetter = 'D';
// The letter that stands for the system volume, which no image provides.
inline constexpr char kSystemLetter = 'C';

}  // namespace platform::image
