#include "platform/image/ImageSet.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/System.h"
#include "platform/image/VolumeProbe.h"

namespace platform::image {
namespace {

char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// "\Device\HarddiskN\PartitionM", either case.
std::optional<std::pair<int, std::uint32_t>> parseDevicePath(const std::string& path) {
    int disk = -1;
    unsigned partition = 0;
    char tail = 0;
    std::string lower(path);
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (std::sscanf(lower.c_str(), "\\device\\harddisk%d\\partition%u%c", &disk, &partition, &tail) != 2) return std::nullopt;
    if (disk < 0 || partition == 0) return std::nullopt;
    return std::pair{disk, static_cast<std::uint32_t>(partition)};
}

}  // namespace

std::string partitionDevicePath(int disk, std::uint32_t partitionNumber) {
    char text[64];
    std::snprintf(text, sizeof text, "\\Device\\Harddisk%d\\Partition%u", disk, partitionNumber);
    return text;
}

ImageSet& ImageSet::instance() {
    static ImageSet set;
    return set;
}

void ImageSet::load(const std::vector<DiskImageSpec>& specs) {
    std::lock_guard lock(mutex_);
    disks_.clear();
    dosDevices_.clear();
    mountPoints_.clear();
    volumeIds_.clear();
    knownPartitions_.clear();
    autoMount_ = true;
    dosDevices_[kSystemLetter] = {"\\Device\\HarddiskVolume1"};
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

std::shared_ptr<ImageDisk> ImageSet::disk(int number) {
    std::lock_guard lock(mutex_);
    if (number < 0 || static_cast<std::size_t>(number) >= disks_.size()) return nullptr;
    return disks_[static_cast<std::size_t>(number)];
}

std::optional<char> ImageSet::freeLetterLocked() {
    for (char letter = kFirstImageLetter; letter <= 'Z'; ++letter)
        if (!dosDevices_.contains(letter) && !mountPoints_.contains(letter)) return letter;
    return std::nullopt;
}

// Windows mounts partitions of a recognised MBR type and GPT basic data
// partitions. At load, those that hold a recognised file system get letters
// in disk and partition order. After a layout change the mount manager gives
// the next free letter to each new mountable partition, formatted or not,
// while automount is on.
std::uint32_t ImageSet::mountNewVolumesLocked(int number, bool onlyFileSystems) {
    auto disk = disks_[static_cast<std::size_t>(number)];
    const DiskLayout layout = readDiskLayout(*disk);
    auto& known = knownPartitions_[number];
    std::set<std::uint64_t> now;
    std::uint32_t arrived = 0;
    for (const auto& entry : layout.entries) {
        if (entry.PartitionNumber == 0) continue;
        now.insert(entry.StartingOffset);
        if (known.contains(entry.StartingOffset)) continue;
        const bool mountable = entry.PartitionStyle == kPartitionStyleGpt
                                   ? entry.Gpt.PartitionType == kPartitionBasicDataGuid
                                   : entry.Mbr.RecognizedPartition;
        if (!mountable || (!onlyFileSystems && !autoMount_)) continue;
        if (onlyFileSystems && !probeVolume(*disk, entry.StartingOffset, entry.PartitionLength)) continue;
        const auto letter = freeLetterLocked();
        if (!letter) continue;
        dosDevices_[*letter] = {partitionDevicePath(number, entry.PartitionNumber)};
        mountPoints_[*letter] = volumeNameLocked(number, entry.StartingOffset);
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

std::string ImageSet::volumeNameLocked(int disk, std::uint64_t offset) {
    auto [it, added] = volumeIds_.try_emplace({disk, offset});
    if (added) it->second = NewGuid();
    return "\\\\?\\Volume{" + guidText(it->second) + "}\\";
}

std::string ImageSet::volumeNameOf(const PartitionRef& partition) {
    std::lock_guard lock(mutex_);
    return volumeNameLocked(partition.disk->number(), partition.info.StartingOffset);
}

std::optional<PartitionRef> ImageSet::resolveDevicePathLocked(const std::string& ntPath) {
    const auto parsed = parseDevicePath(ntPath);
    if (!parsed || static_cast<std::size_t>(parsed->first) >= disks_.size()) return std::nullopt;
    auto disk = disks_[static_cast<std::size_t>(parsed->first)];
    if (!disk) return std::nullopt;
    for (const auto& entry : readDiskLayout(*disk).entries)
        if (entry.PartitionNumber == parsed->second) return PartitionRef{disk, entry};
    return std::nullopt;
}

std::optional<PartitionRef> ImageSet::resolveDevicePath(const std::string& ntPath) {
    std::lock_guard lock(mutex_);
    return resolveDevicePathLocked(ntPath);
}

std::optional<PartitionRef> ImageSet::resolveLetter(char letter, Win32Error& error) {
    std::lock_guard lock(mutex_);
    const auto it = dosDevices_.find(upper(letter));
    if (it == dosDevices_.end() || it->second.empty()) {
        error = kErrorFileNotFound;
        return std::nullopt;
    }
    auto partition = resolveDevicePathLocked(it->second.back());
    if (!partition) error = upper(letter) == kSystemLetter ? kErrorAccessDenied : kErrorPathNotFound;
    return partition;
}

std::optional<PartitionRef> ImageSet::resolveVolumeName(std::string_view volumeName) {
    std::lock_guard lock(mutex_);
    std::string name(volumeName);
    if (!name.empty() && name.back() != '\\') name += '\\';
    for (const auto& [key, id] : volumeIds_) {
        if (CompareStringIgnoreCase(name, "\\\\?\\Volume{" + guidText(id) + "}\\") != kCstrEqual) continue;
        auto disk = disks_.at(static_cast<std::size_t>(key.first));
        for (const auto& entry : readDiskLayout(*disk).entries)
            if (entry.PartitionNumber != 0 && entry.StartingOffset == key.second) return PartitionRef{disk, entry};
    }
    return std::nullopt;
}

std::optional<std::string> ImageSet::dosDevice(char letter) {
    std::lock_guard lock(mutex_);
    const auto it = dosDevices_.find(upper(letter));
    if (it == dosDevices_.end() || it->second.empty()) return std::nullopt;
    return it->second.back();
}

void ImageSet::defineDosDevice(char letter, std::string target) {
    std::lock_guard lock(mutex_);
    dosDevices_[upper(letter)].push_back(std::move(target));
}

bool ImageSet::removeDosDevice(char letter, std::optional<std::string_view> exactTarget) {
    std::lock_guard lock(mutex_);
    const auto it = dosDevices_.find(upper(letter));
    if (it == dosDevices_.end() || it->second.empty()) return false;
    auto& stack = it->second;
    if (!exactTarget) {
        stack.pop_back();
    } else {
        auto match = std::find(stack.rbegin(), stack.rend(), *exactTarget);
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
    dosDevices_[letter] = {partitionDevicePath(partition->disk->number(), partition->info.PartitionNumber)};
    mountPoints_[letter] = volumeNameLocked(partition->disk->number(), partition->info.StartingOffset);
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
