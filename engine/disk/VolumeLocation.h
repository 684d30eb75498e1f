// Where a lettered volume lies, as the volume itself answers: the disk it is
// on and its first byte there.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace diskengine {

struct VolumeLocation {
    char letter = 0;  // upper case
    std::uint32_t disk = 0;
    std::uint64_t startingOffset = 0;
};

// The letters GetLogicalDriveStrings lists (at most 26, up to the first empty
// text), upper case.
std::vector<char> listedDriveLetters();

// Opens "\\.\X:" and asks its device number and its partition's starting
// offset (the extended query, else the older one); nullopt when the volume
// does not open or does not answer.
std::optional<VolumeLocation> locateVolume(char letter);

// locateVolume for every listed letter that answers.
std::vector<VolumeLocation> locateListedVolumes();

// True when drive `letter` is the partition of `disk` that starts at byte
// `startingOffset`.
bool volumeIsPartition(char letter, int disk, std::uint64_t startingOffset);

// Before a partition is removed: the letter its caller names (the first
// character of `letter`, when any) is ejected and taken away, but only when it
// is that partition's volume; a letter that moved to another volume stays.
void releasePartitionLetter(std::string_view letter, int disk, std::uint64_t startingOffset);

}  // namespace diskengine
