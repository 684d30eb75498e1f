/*
 * Opens and locks a drive's volume in the constructor and gives the lock up in the destructor.
 */
#include "engine/disk/SourceVolumeLock.h"

SourceVolumeLock::SourceVolumeLock(char letter) {
    if (letter == 0) {
        held_ = true;
        return;
    }
    volume_ = platform::OpenDevice(platform::volumeDeviceName(letter), platform::kGenericRead | platform::kGenericWrite,
                                   platform::kFileShareRead | platform::kFileShareWrite);
    held_ = volume_ && platform::FsctlLockVolume(volume_);
}

SourceVolumeLock::~SourceVolumeLock() {
    // For letter 0 held_ is true without a volume, hence both tests.
    if (volume_ && held_) platform::FsctlUnlockVolume(volume_);
}
