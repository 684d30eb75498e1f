#include "dialogs/SourceVolumeLock.h"

#include <string>

SourceVolumeLock::SourceVolumeLock(char letter) {
    if (letter == 0) {
        held_ = true;
        return;
    }
    const std::string path = std::string("\\\\.\\") + letter + ":";
    volume_ = platform::OpenDevice(path, platform::kGenericRead | platform::kGenericWrite,
                                   platform::kFileShareRead | platform::kFileShareWrite);
    held_ = volume_ && platform::FsctlLockVolume(volume_);
}

SourceVolumeLock::~SourceVolumeLock() {
    if (volume_ && held_) platform::FsctlUnlockVolume(volume_);
}
