// Partitions just written into a table whose volume the system has not
// announced yet, each with the drive letter it should get, and the handshake
// by which the main window's device-arrival handler tells the waiting
// operation that the volume came and carries its letter.
//
// The executor thread registers entries and waits; the window thread matches
// arriving volumes against them. Both hold g_PendingVolumesLock while they
// read or change the table; the results are atomics the waiting side polls.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

inline constexpr int kPendingVolumeSlots = 100;

struct PendingVolume {
    std::int32_t disk = -1;
    std::uint64_t start = ~std::uint64_t{0};  // first sector of the new partition
    char letter = 0;                          // the wanted letter; 0: the entry is free
};

extern PendingVolume g_PendingVolumes[kPendingVolumeSlots];
extern std::mutex g_PendingVolumesLock;
// 0 while an operation waits; 1 when the awaited volume arrived and carries
// its letter; -1 when it arrived but could not be given the letter.
extern std::atomic<int> g_nNewVolumeResult;
// Set by a create call that registered an entry: its caller waits only then.
// The wait (WaitForNewVolume) and a registration taken back clear it.
extern std::atomic<std::uint8_t> g_bVolumePending;
// Where the callers let WaitForNewVolume store how the wait ended.
extern int g_nVolumeWaitResult;

// Registers a created partition whose volume should get `letter` ('A' to 'Z',
// either case) in the first free entry, clears the result and sets
// g_bVolumePending. False, with g_bVolumePending 0, for a character that is no
// drive letter or when every entry is taken.
bool RegisterPendingVolume(int disk, std::uint64_t start, char letter);
// Takes back a registration whose table write then failed; nothing is
// pending any more.
void ForgetPendingVolume(int disk, std::uint64_t start);
// Frees every entry; the executor does this before each operation.
void ClearPendingVolumes();

// One device arrival: every mounted volume that is a pending partition (same
// disk, first sector equal to the entry's start or 63 sectors after it, the
// EBR gap of a logical partition) is moved to its wanted letter and its entry
// removed; g_nNewVolumeResult becomes 1, or -1 when the letter could not be
// given. An arrival that matches no entry leaves the result alone. True when
// some entry matched.
bool MatchArrivedVolumes();
