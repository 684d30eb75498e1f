// Taking a drive letter away from the system's volume table: the mount tool,
// the letter's mount point and its DOS device definition, then the shell and
// every window are told that the drive went.
#include <cctype>
#include <string>

#include "engine/disk/MyPartition.h"
#include "platform/Volumes.h"

int CMyPartition::RemoveDriveLetter(char letter) {
    const std::string drive = std::string(1, letter) + ":";
    std::uint32_t exitCode = 0;
    // The tool's outcome is not needed: the two calls below remove the letter
    // whether or not it did.
    platform::RunProcessAndWait("cmd.exe /c mountvol " + drive + " /d", exitCode);
    platform::DeleteVolumeMountPointA(drive + "\\");
    platform::DefineDosDeviceA(platform::kDddRawTargetPath | platform::kDddRemoveDefinition, drive, "");
    const int index = std::toupper(static_cast<unsigned char>(letter)) - 'A';
    if (index >= 0 && index < 26) platform::BroadcastVolumeChange(platform::kDbtDeviceRemoveComplete, 1u << index);
    return 1;
}
