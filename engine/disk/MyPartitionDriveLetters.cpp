// Drive letters through the system's mount-point calls: moving a volume's
// letter, taking one away, dropping letters whose volume vanished, and telling
// the shell and every window that drives came or went.
//
// The system gives a volume at most one letter, so a move takes the old letter
// away before the new one is set, and gives the old one back when the new one
// cannot be set. A letter that another volume (or any DOS device) holds is
// never taken.
#include <string>

#include "engine/disk/DiskConstants.h"
#include "engine/disk/MyPartition.h"
#include "engine/disk/VolumeLocation.h"
#include "platform/Device.h"
#include "platform/Volumes.h"

namespace {


std::string driveText(char letter) { return {UpperAscii(letter), ':'}; }
std::string rootText(char letter) { return {UpperAscii(letter), ':', '\\'}; }

bool hasDriveForm(std::string_view text) { return text.size() >= 2 && text[1] == ':'; }

// Whether anything stands behind drive `letter` now.
bool letterInUse(char letter) {
    std::string target;
    return platform::QueryDosDeviceA(driveText(letter), target);
}

}  // namespace

bool CMyPartition::IsLetterChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

int CMyPartition::ChangeDriveLetter(std::string_view currentDrive, std::string_view wantedDrive) {
    // Callers that want no letter pass a text without the colon.
    if (!hasDriveForm(currentDrive) || !hasDriveForm(wantedDrive)) return 1;
    const char current = currentDrive[0], wanted = wantedDrive[0];
    if (!IsLetterChar(current) || !IsLetterChar(wanted)) return 0;
    if (UpperAscii(current) == UpperAscii(wanted)) return 1;
    std::string volume;
    if (!platform::GetVolumeNameForVolumeMountPointA(rootText(current), volume)) return 0;
    if (letterInUse(wanted)) return 0;
    if (!platform::DeleteVolumeMountPointA(rootText(current))) return 0;
    if (platform::SetVolumeMountPointA(rootText(wanted), volume)) return 1;
    platform::SetVolumeMountPointA(rootText(current), volume);
    return 0;
}

int CMyPartition::RemoveDriveLetter(char letter) {
    if (!IsLetterChar(letter)) return 0;
    // A letter whose volume vanished has no mount point left, only its DOS
    // device definition.
    if (!platform::DeleteVolumeMountPointA(rootText(letter)))
        platform::DefineDosDeviceA(platform::kDddRawTargetPath | platform::kDddRemoveDefinition, driveText(letter), "");
    NotifyDriveChange(platform::kDbtDeviceRemoveComplete, UpperAscii(letter) - 'A', 0);
    return 1;
}

int CMyPartition::EjectVolume(char letter) {
    if (!IsLetterChar(letter)) return 1;
    const platform::DeviceHandle volume =
        platform::OpenDevice(platform::volumeDeviceName(letter), platform::kGenericRead | platform::kGenericWrite,
                             platform::kFileShareRead | platform::kFileShareWrite);
    if (volume) platform::StorageEjectMedia(volume);
    return 1;
}

int CMyPartition::DropDeadDriveLetters() {
    for (char letter : diskengine::listedDriveLetters()) {
        platform::SetLastError(platform::kErrorSuccess);
        const platform::DeviceHandle volume =
            platform::OpenDevice(platform::volumeDeviceName(letter), platform::kGenericRead,
                                 platform::kFileShareRead | platform::kFileShareWrite);
        if (volume) continue;
        // A definition left behind its vanished volume leads nowhere: the
        // system answers "not found" (the file or, for some targets, the path).
        const platform::Win32Error error = platform::GetLastError();
        if (error == platform::kErrorFileNotFound || error == platform::kErrorPathNotFound) RemoveDriveLetter(letter);
    }
    return 0;
}

void CMyPartition::NotifyDriveChange(std::uint32_t event, int driveIndex, std::uint32_t unitMask) {
    if (unitMask == 0) {
        if (driveIndex < 0 || driveIndex >= 26) return;
        unitMask = 1u << driveIndex;
    }
    platform::BroadcastVolumeChange(event, unitMask);
}
