// The blocks of a disk map (the disk-map bar and the recovery map): one
// partition block per region, placed by the bar's layout rule, owned through
// the map's slots; and the texts of the map's label area.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "afx/Afx.h"
#include "controls/DiskMapLayout.h"
#include "controls/DiskMapRegions.h"
#include "controls/StaticEx.h"

// One region shown by one block; empty while `block` is null.
struct DiskMapSlot {
    std::string name;
    int disk = 0;
    char driveLetter = 0;
    std::uint64_t start = 0;
    std::unique_ptr<CStaticEx> block;
};

using DiskMapSlots = std::array<DiskMapSlot, kDiskMapSlots>;

// How a map makes its blocks: their control id, first state and key disk.
struct DiskMapBlockSetup {
    UINT controlId = 0;
    int state = kBlockNormal;
    int keyDisk = 0;
};

// The top and bottom of every block in the map's client area.
inline constexpr int kDiskMapBlockTop = 6;
inline constexpr int kDiskMapBlockBottom = 60;

// The map's rectangle for the block of `span`.
CRect DiskMapBlockRect(const CRect& client, const DiskMapSpan& span);

// Empties the slots and makes one block per region shown (the first
// kDiskMapSlots) in `map`'s client area, on a disk of `diskSectors`.
void BuildDiskMapBlocks(DiskMapSlots& slots, CWnd& map, const std::vector<DiskMapRegion>& regions,
                        std::uint64_t diskSectors, const DiskMapBlockSetup& setup);
// Destroys every block's window and empties every slot.
void DestroyDiskMapBlocks(DiskMapSlots& slots);
// The block of slot `i`, or null.
CStaticEx* DiskMapBlockAt(const DiskMapSlots& slots, int i);

// "Disk %d" in bold at (54, 10), the style text at (12, 26) and the capacity
// at (12, 40), in `face` of 15 pixels, over a transparent background.
void DrawDiskMapLabelTexts(CDC& dc, const char* face, int shownDisk, int style, const std::string& capacity);
