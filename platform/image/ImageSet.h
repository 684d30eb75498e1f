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
#include "platform/image/ImageLayout.h"

namespace platform::image {

// A partition, or a dynamic disk's simple volume, as a volume device sees it.
struct PartitionRef {
    std::shared_ptr<ImageDisk> disk;
    PartitionInformationEx info;
    bool dynamic = false;
};

class ImageSet {
public:
    static ImageSet& instance();

    void load(const std::vector<DiskImageSpec>& specs);
    std::shared_ptr<ImageDisk> disk(int number);
    // Takes a disk out as if it were pulled: its number is absent from now
    // on, and the letters its volumes had stay in the table, leading nowhere,
    // until someone removes them. False when there is no such disk.
    bool remove(int number);

    // Re-reads a disk's layout after it changed: volumes of new partitions
    // get letters (as the mount manager gives them) and their arrival is
    // broadcast.
    void layoutChanged(int number);

    // The partition an NT device path names: "\Device\HarddiskVolumeK" a
    // volume, "\Device\HarddiskN\PartitionM" the partition numbered M now.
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
    // A volume is known by its disk and first byte, so a letter stays with its
    // volume when the partitions around it are renumbered.
    using VolumeKey = std::pair<int, std::uint64_t>;
    struct Volume {
        Guid id;
        int deviceNumber = 0;  // the K of \Device\HarddiskVolumeK
    };
    // One DOS device definition: the target as given, and the volume it named
    // when it was made.
    struct Definition {
        std::string target;
        std::optional<VolumeKey> volume;
    };

    Volume& volumeLocked(const VolumeKey& key);
    std::string volumeNameLocked(const VolumeKey& key);
    std::string volumeDevicePathLocked(const VolumeKey& key);
    std::optional<PartitionRef> partitionLocked(const VolumeKey& key);
    std::optional<VolumeKey> volumeOfPathLocked(const std::string& ntPath);
    bool letterFreeLocked(char letter) const;
    std::optional<char> freeLetterLocked();
    void assignLetterLocked(char letter, const VolumeKey& key);
    std::uint32_t mountNewVolumesLocked(int number, bool atLoad);

    std::recursive_mutex mutex_;
    std::vector<std::shared_ptr<ImageDisk>> disks_;
    std::map<char, std::vector<Definition>> dosDevices_;
    std::map<char, std::string> mountPoints_;
    std::map<VolumeKey, Volume> volumes_;
    std::map<int, std::set<std::uint64_t>> knownPartitions_;
    bool autoMount_ = true;
    VolumeChangeListener listener_;
};

// The first letter the images' volumes get.
inline constexpr char kFirstImageLetter = 'D';
// The letter that stands for the system volume, which no image provides.
inline constexpr char kSystemLetter = 'C';

}  // namespace platform::image
