// How a partition block of a disk map looks, computed without windows: the
// colours its file system gives its used-space bar, and where the used part
// of that bar ends.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "controls/BoxRect.h"

// The colours of a used-space bar (COLORREF values, 0x00BBGGRR).
struct UsedBarColours {
    std::uint32_t free = 0;
    std::uint32_t used = 0;  // bottom of the used part's gradient
    std::uint32_t frame = 0;
    bool hasUsedPart = false;
};

// By the beginning of the file-system name, without regard to case: FAT32,
// NTFS, FAT (FAT16, FAT12), EXT2 and EXT3 have colours of their own; any other
// name (or none) a grey bar without a used part.
UsedBarColours UsedBarColoursFor(std::string_view fileSystem);

// The used part inside the bar `bar` for `used` of `capacity` bytes: at least
// a 3-pixel strip, at most the bar shrunk by 2 on every side. A block with
// nothing used, of whatever capacity, shows the strip; one with something
// used but no capacity, or more used than its capacity, a full bar.
BoxRect UsedBarFill(const BoxRect& bar, std::uint64_t used, std::uint64_t capacity);

// The block's first line: its name, then the file system in parentheses when
// there is one.
std::string BlockTitle(std::string_view name, std::string_view fileSystem);
