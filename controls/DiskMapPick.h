// The disk-map pick state: what the user last picked on a disk map, left in
// program-wide values that the dialog hosting the map polls from its timer.
// The maps only record; they never call back into a dialog. All of it lives
// on the user-interface thread.
#pragma once

#include <cstdint>

// An accepted pick happened since the hosting dialog last cleared it.
extern std::uint8_t g_bMapPicked;
// Disk and first sector of the last pick (0: the whole disk).
extern int g_nMapCurDisk;
extern std::uint64_t g_nMapStartSector;
// 1 when the last click was on a bar outside its blocks (the whole disk), 0 on
// a block; one for the disk-range dialog, one for the partition-recovery one.
extern std::uint8_t g_bRangeDiskPicked;
extern std::uint8_t g_bRecoverDiskPicked;
// While set, every click on any map is ignored.
extern std::uint8_t g_bDiskMapLocked;
// A click on a block records a pick only while set.
extern std::uint8_t g_bPartitionPickEnabled;

// A left or right press on a block of (disk, start); true when it was taken
// as the pick.
bool PickMapBlock(bool blockSelectable, int disk, std::uint64_t start);
// A left or right press on a bar of `disk` outside its blocks.
void PickMapDisk(bool barSelectable, int disk);
// A left or right double click on a bar outside its blocks.
void DoubleClickMapDisk(bool barSelectable);

// The keys that move a bar's pick among its blocks: Left (or Up), Right (or
// Down), Home and End.
enum class MapKey { Previous, Next, First, Last };
// The block a key moves the pick to on a bar of `count` blocks, from block
// `current` (-1: no block is picked, the bar stands for the whole disk, and
// the keys start at either end); -1 when the bar has no block. A key that
// would leave the bar stays on the end block.
int KeyedMapBlock(MapKey key, int current, int count);
