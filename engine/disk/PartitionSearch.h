// The lost-partition searches of the partition recovery. Four workers look
// for partitions on one physical disk and list them, with the disk's existing
// partitions, in the window's result list:
//
//   full search     every sector of a range
//   quick search    the free stretches of the disk's layout, whole blocks
//                   only, jumping past every partition it lists
//   range search    the quick search over one range
//   existing-range  the existing partitions, without searching the disk
//
// A search only reads: the disk is opened for reading alone.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/disk/FoundPartitionRows.h"

struct PartitionRecord;

// Bytes read at a time: 800 sectors of 512 bytes.
inline constexpr std::uint32_t kSearchBlockBytes = 409600;
// The progress counters move on after this many blocks.
inline constexpr std::uint64_t kSearchProgressBlocks = 50;
inline constexpr int kSearchOpenAttempts = 21;
inline constexpr std::uint32_t kSearchOpenPauseMs = 1000;

// The flags and counters a search shares with the window that polls them;
// they belong to the window, the search only points to them.
using SearchFlag = std::atomic<std::uint8_t>;
using SearchCounter = std::atomic<std::uint64_t>;

// The one parameter block of the searches, filled by the starters.
struct PartitionSearchParams {
    SearchFlag* pbDone = nullptr;  // set whenever the worker ends
    int nDisk = 0;
    SearchCounter* pnProgress = nullptr;  // sectors examined, in steps
    SearchCounter* pnPosition = nullptr;  // first sector of the latest block
    std::uint64_t nRangeStart = 0;
    // No listed partition ends after this sector; never past the disk's last.
    std::uint64_t nRangeEnd = 0;
    SearchFlag* pbRunning = nullptr;     // 1 while the worker runs
    SearchFlag* pbUnfinished = nullptr;  // cleared only when the search completed
    int nBytesPerSector = 0;
    const PartitionRecord* pPartitionList = nullptr;  // head of the disk's base layout
    FoundPartitionRows* pResultList = nullptr;
};

// The workers; each returns 0.
int FullScanThread(PartitionSearchParams* params);
int QuickScanThread(PartitionSearchParams* params);
int RangeSearchThread(PartitionSearchParams* params);
int ExistingRangeListThread(PartitionSearchParams* params);

// Tests: the pause between two attempts to open the disk, and a search
// buffer that cannot be had (until reset with false).
void SetSearchOpenPauseForTest(std::uint32_t milliseconds);
void FailSearchBufferForTest(bool fail);
