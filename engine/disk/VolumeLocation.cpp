/*
 * Ties drive letters to places on disks by asking the opened volume for its device number and
 * starting offset. The listing and the comparison both go through locateVolume, so a volume that
 * does not answer is left out of the list and matches no partition. Releasing a letter depends on
 * that comparison, made immediately before the letter is touched.
 */
#include "engine/disk/VolumeLocation.h"

#include <array>

#include "engine/disk/DiskConstants.h"
#include "engine/disk/MyPartition.h"
#include "platform/Device.h"
#include "platform/Volumes.h"

namespace diskengine {
namespace {

// 26 texts of "X:\" and their terminators, and the empty text that ends them.
constexpr std::size_t kDriveStringsBytes = 26 * 4;
constexpr std::size_t kMaxDrives = 26;


}  // namespace

std::vector<char> listedDriveLetters() {
    std::array<char, kDriveStringsBytes> buffer{};
    std::vector<char> letters;
    if (platform::GetLogicalDriveStringsA(buffer) >= buffer.size()) return letters;
    for (std::size_t at = 0; at < buffer.size() && buffer[at] != '\0' && letters.size() < kMaxDrives;) {
        letters.push_back(UpperAscii(buffer[at]));
        while (at < buffer.size() && buffer[at] != '\0') ++at;
        ++at;
    }
    return letters;
}

std::optional<VolumeLocation> locateVolume(char letter) {
    // Sharing both reading and writing lets the volume open while other programs have it open.
    const platform::DeviceHandle volume =
        platform::OpenDevice(platform::volumeDeviceName(letter), platform::kGenericRead | platform::kGenericWrite,
                             platform::kFileShareRead | platform::kFileShareWrite);
    if (!volume) return std::nullopt;
    platform::StorageDeviceNumber number;
    if (!platform::StorageGetDeviceNumber(volume, number)) return std::nullopt;
    VolumeLocation location{UpperAscii(letter), number.DeviceNumber, 0};
    platform::PartitionInformationEx partition;
    platform::PartitionInformation older;
    // When both queries fail there is no location at all: a starting offset left at 0 would look
    // like a real answer.
    if (platform::DiskGetPartitionInfoEx(volume, partition)) location.startingOffset = partition.StartingOffset;
    else if (platform::DiskGetPartitionInfo(volume, older)) location.startingOffset = older.StartingOffset;
    else return std::nullopt;
    return location;
}

std::vector<VolumeLocation> locateListedVolumes() {
    std::vector<VolumeLocation> volumes;
    for (char letter : listedDriveLetters())
        if (const auto location = locateVolume(letter)) volumes.push_back(*location);
    return volumes;
}

bool volumeIsPartition(char letter, int disk, std::uint64_t startingOffset) {
    const auto location = locateVolume(letter);
    // A negative disk must be ruled out before the cast, which would turn -1 into 4,294,967,295.
    return disk >= 0 && location && location->disk == static_cast<std::uint32_t>(disk) &&
           location->startingOffset == startingOffset;
}

void releasePartitionLetter(std::string_view letter, int disk, std::uint64_t startingOffset) {
    if (letter.empty() || !CMyPartition::IsLetterChar(letter[0])) return;
    // Letters can move between volumes, so the one named is checked against disk and offset first;
    // on a mismatch, or when the volume does not answer, nothing is changed.
    if (!volumeIsPartition(letter[0], disk, startingOffset)) return;
    // Ejecting comes first, while the letter still leads to the volume.
    CMyPartition::EjectVolume(letter[0]);
    CMyPartition::RemoveDriveLetter(letter[0]);
}

}  // namespace diskengine
