#include "platform/image/ImageSet.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/System.h"
#include "platform/image/DiskVolumes.h"
#include "platform/image/ImageText.h"
#include "platform/image/VolumeProbe.h"

namespace platform::image {
namespace {

// The system volume's device; the images' volumes are numbered after it.
constexpr int kSystemVolumeNumber = 1;


// "\Device\HarddiskN\PartitionM", either case.
std::optional<std::pair<int, std::uint32_t>> parsePartitionPath(const std::string& path) {
    int disk = -1;
    unsigned partition = 0;
    char tail = 0;
    if (std::sscanf(lowered(path).c_str(), "\\device\\harddisk%d\\partition%u%c", &disk, &partition, &tail) != 2)
        return std::nullopt;
    if (disk < 0 || partition == 0) return std::nullopt;
    return std::pair{disk, static_cast<std::uint32_t>(partition)};
}

// "\Device\HarddiskVolumeK", either case.
std::optional<int> parseVolumePath(const std::string& path) {
    int number = 0;
    char tail = 0;
    if (std::sscanf(lowered(path).c_str(), "\\device\\harddiskvolume%d%c", &number, &tail) != 1) return std::nullopt;
    return number;
}

std::string volumePathText(int number) { return "\\Device\\HarddiskVolume" + std::to_string(number); }

}  // namespace

ImageSet& ImageSet::instance() {
    static ImageSet set;
    return set;
}

void ImageSet::load(const std::vector<DiskImageSpec>& specs) {
    std::lock_guard lock(mutex_);
    disks_.clear();
    dosDevices_.clear();
    mountPoints_.clear();
    volumes_.clear();
    knownPartitions_.clear();
    autoMount_ = true;
    dosDevices_[kSystemLetter] = {{volumePathText(kSystemVolumeNumber), std::nullopt}};
    for (std::size_t k = 0; k < specs.size(); ++k) {
        std::shared_ptr<ImageDisk> disk;
        if (!specs[k].path.empty()) {
            disk = std::make_shared<ImageDisk>(static_cast<int>(k), specs[k].path, specs[k].bytesPerSector);
            if (!disk->open()) disk.reset();
        }
        disks_.push_back(disk);
    }
    for (std::size_t k = 0; k < disks_.size(); ++k)
        if (disks_[k]) mountNewVolumesLocked(static_cast<int>(k), true);
}

bool ImageSet::remove(int number) {
    std::lock_guard lock(mutex_);
    if (number < 0 || static_cast<std::size_t>(number) >= disks_.size() || !disks_[number]) return false;
    disks_[static_cast<std::size_t>(number)].reset();
    knownPartitions_.erase(number);
    return true;
}

std::shared_ptr<ImageDisk> ImageSet::disk(int number) {
    std::lock_guard lock(mutex_);
    if (number < 0 || static_cast<std::size_t>(number) >= disks_.size()) return nullptr;
    return disks_[static_cast<std::size_t>(number)];
}

ImageSet::Volume& ImageSet::volumeLocked(const VolumeKey& key) {
    auto [it, added] = volumes_.try_emplace(key);
    if (added) {
        it->second.id = NewGuid();
        it->second.deviceNumber = kSystemVolumeNumber + static_cast<int>(volumes_.size());
    }
    return it->second;
}

std::string ImageSet::volumeNameLocked(const VolumeKey& key) {
    return "\\\\?\\Volume{" + guidText(volumeLocked(key).id) + "}\\";
}

std::string ImageSet::volumeDevicePathLocked(const VolumeKey& key) {
    return volumePathText(volumeLocked(key).deviceNumber);
}

std::optional<PartitionRef> ImageSet::partitionLocked(const VolumeKey& key) {
    if (key.first < 0 || static_cast<std::size_t>(key.first) >= disks_.size()) return std::nullopt;
    auto disk = disks_[static_cast<std::size_t>(key.first)];
    if (!disk) return std::nullopt;
    for (const auto& volume : diskVolumes(*disk))
        if (volume.info.StartingOffset == key.second) return PartitionRef{disk, volume.info, volume.dynamic};
    return std::nullopt;
}

std::optional<ImageSet::VolumeKey> ImageSet::volumeOfPathLocked(const std::string& ntPath) {
    if (const auto number = parseVolumePath(ntPath)) {
        for (const auto& [key, volume] : volumes_)
            if (volume.deviceNumber == *number) return key;
        return std::nullopt;
    }
    const auto parsed = parsePartitionPath(ntPath);
    if (!parsed || static_cast<std::size_t>(parsed->first) >= disks_.size()) return std::nullopt;
    auto disk = disks_[static_cast<std::size_t>(parsed->first)];
    if (!disk) return std::nullopt;
    for (const auto& entry : readDiskLayout(*disk).entries)
        if (entry.PartitionNumber == parsed->second) return VolumeKey{parsed->first, entry.StartingOffset};
    return std::nullopt;
}

bool ImageSet::letterFreeLocked(char letter) const {
    return letter >= kFirstImageLetter && letter <= 'Z' && !dosDevices_.contains(letter) &&
           !mountPoints_.contains(letter);
}

std::optional<char> ImageSet::freeLetterLocked() {
    for (char letter = kFirstImageLetter; letter <= 'Z'; ++letter)
        if (letterFreeLocked(letter)) return letter;
    return std::nullopt;
}

void ImageSet::assignLetterLocked(char letter, const VolumeKey& key) {
    dosDevices_[letter] = {{volumeDevicePathLocked(key), key}};
    mountPoints_[letter] = volumeNameLocked(key);
}

// Windows mounts partitions of a recognised MBR type, GPT basic data
// partitions and the simple volumes of dynamic disks. At load, those that
// hold a recognised file system get letters in disk and partition order, and
// so does a partition whose file system was made but is damaged beyond
// recognition (its boot sector still ends in its signature): Windows mounts
// it as a RAW volume, which the user can still deep-scan. A simple volume
// takes the letter its database records when that one is free.
// After a layout change the mount manager gives the next free letter to each
// new mountable partition, formatted or not, while automount is on.
std::uint32_t ImageSet::mountNewVolumesLocked(int number, bool atLoad) {
    auto disk = disks_[static_cast<std::size_t>(number)];
    auto& known = knownPartitions_[number];
    std::set<std::uint64_t> now;
    std::uint32_t arrived = 0;
    for (const auto& volume : diskVolumes(*disk)) {
        const auto& entry = volume.info;
        now.insert(entry.StartingOffset);
        if (known.contains(entry.StartingOffset)) continue;
        if (!volume.mountable || (!atLoad && !autoMount_)) continue;
        if (atLoad && !holdsFileSystem(*disk, entry.StartingOffset, entry.PartitionLength) &&
            (volume.dynamic || !holdsBootSignature(*disk, entry.StartingOffset, entry.PartitionLength)))
            continue;
        const std::optional<char> letter =
            letterFreeLocked(volume.storedLetter) ? volume.storedLetter : freeLetterLocked();
        if (!letter) continue;
        assignLetterLocked(*letter, {number, entry.StartingOffset});
        arrived |= 1u << (*letter - 'A');
    }
    known = std::move(now);
    return arrived;
}

void ImageSet::layoutChanged(int number) {
    std::uint32_t arrived = 0;
    {
        std::lock_guard lock(mutex_);
        if (number < 0 || static_cast<std::size_t>(number) >= disks_.size() || !disks_[number]) return;
        arrived = mountNewVolumesLocked(number, false);
    }
    if (arrived) broadcast(kDbtDeviceArrival, arrived);
}

std::string ImageSet::volumeNameOf(const PartitionRef& partition) {
    std::lock_guard lock(mutex_);
    return volumeNameLocked({partition.disk->number(), partition.info.StartingOffset});
}

std::optional<PartitionRef> ImageSet::resolveDevicePath(const std::string& ntPath) {
    std::lock_guard lock(mutex_);
    const auto key = volumeOfPathLocked(ntPath);
    return key ? partitionLocked(*key) : std::nullopt;
}

std::optional<PartitionRef> ImageSet::resolveLetter(char letter, Win32Error& error) {
    std::lock_guard lock(mutex_);
    const auto it = dosDevices_.find(upper(letter));
    if (it == dosDevices_.end() || it->second.empty()) {
        error = kErrorFileNotFound;
        return std::nullopt;
    }
    const auto& definition = it->second.back();
    const auto key = definition.volume ? definition.volume : volumeOfPathLocked(definition.target);
    auto partition = key ? partitionLocked(*key) : std::nullopt;
    if (!partition) error = upper(letter) == kSystemLetter ? kErrorAccessDenied : kErrorPathNotFound;
    return partition;
}

std::optional<PartitionRef> ImageSet::resolveVolumeName(std::string_view volumeName) {
    std::lock_guard lock(mutex_);
    std::string name(volumeName);
    if (!name.empty() && name.back() != '\\') name += '\\';
    for (const auto& [key, volume] : volumes_)
        if (CompareStringIgnoreCase(name, "\\\\?\\Volume{" + guidText(volume.id) + "}\\") == kCstrEqual)
            return partitionLocked(key);
    return std::nullopt;
}

std::optional<std::string> ImageSet::dosDevice(char letter) {
    std::lock_guard lock(mutex_);
    const auto it = dosDevices_.find(upper(letter));
    if (it == dosDevices_.end() || it->second.empty()) return std::nullopt;
    return it->second.back().target;
}

void ImageSet::defineDosDevice(char letter, std::string target) {
    std::lock_guard lock(mutex_);
    auto key = volumeOfPathLocked(target);
    dosDevices_[upper(letter)].push_back({std::move(target), key});
}

bool ImageSet::removeDosDevice(char letter, std::optional<std::string_view> exactTarget) {
    std::lock_guard lock(mutex_);
    const auto it = dosDevices_.find(upper(letter));
    if (it == dosDevices_.end() || it->second.empty()) return false;
    auto& stack = it->second;
    if (!exactTarget) {
        stack.pop_back();
    } else {
        const auto match =
            std::find_if(stack.rbegin(), stack.rend(), [&](const Definition& d) { return d.target == *exactTarget; });
        if (match == stack.rend()) return false;
        stack.erase(std::next(match).base());
    }
    if (stack.empty()) dosDevices_.erase(it);
    return true;
}

std::vector<char> ImageSet::definedLetters() {
    std::lock_guard lock(mutex_);
    std::vector<char> letters;
    for (const auto& [letter, stack] : dosDevices_)
        if (!stack.empty()) letters.push_back(letter);
    return letters;
}

bool ImageSet::setMountPoint(char letter, std::string_view volumeName) {
    std::lock_guard lock(mutex_);
    letter = upper(letter);
    if (dosDevices_.contains(letter) || mountPoints_.contains(letter)) {
        SetLastError(kErrorAlreadyExists);
        return false;
    }
    const auto partition = resolveVolumeName(volumeName);
    if (!partition) {
        SetLastError(kErrorFileNotFound);
        return false;
    }
    // The mount manager gives a volume at most one drive letter.
    const VolumeKey key{partition->disk->number(), partition->info.StartingOffset};
    const std::string name = volumeNameLocked(key);
    for (const auto& [held, heldName] : mountPoints_)
        if (CompareStringIgnoreCase(heldName, name) == kCstrEqual) {
            SetLastError(kErrorInvalidParameter);
            return false;
        }
    assignLetterLocked(letter, key);
    return true;
}

// A drive letter's mount point is its letter: deleting it drops the letter too.
bool ImageSet::deleteMountPoint(char letter) {
    std::lock_guard lock(mutex_);
    letter = upper(letter);
    const bool hadMountPoint = mountPoints_.erase(letter) > 0;
    const bool hadLetter = dosDevices_.erase(letter) > 0;
    if (hadMountPoint || hadLetter) return true;
    SetLastError(kErrorFileNotFound);
    return false;
}

void ImageSet::setAutoMount(bool enabled) {
    std::lock_guard lock(mutex_);
    autoMount_ = enabled;
}

void ImageSet::setListener(VolumeChangeListener listener) {
    std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
}

void ImageSet::broadcast(std::uint32_t event, std::uint32_t unitMask) {
    VolumeChangeListener listener;
    {
        std::lock_guard lock(mutex_);
        listener = listener_;
    }
    if (listener) listener(event, unitMask);
}

}  // namespace platform::image
