// Holds a partition's mounted volume locked while a copy reads it, so that no
// program writes to it half-way through the copy.
#pragma once

#include "platform/Device.h"

class SourceVolumeLock {
public:
    // Locks the volume of drive `letter` (0: the partition has no drive
    // letter and needs no lock).
    explicit SourceVolumeLock(char letter);
    SourceVolumeLock(const SourceVolumeLock&) = delete;
    SourceVolumeLock& operator=(const SourceVolumeLock&) = delete;
    ~SourceVolumeLock();

    // False when the volume is in use (it could not be opened or locked).
    bool held() const { return held_; }

private:
    platform::DeviceHandle volume_;
    bool held_ = false;
};

inline constexpr const char* kSourceVolumeInUse =
    "The source partition is in use.Please close the programs that use it and try again.";
