/*
 * Keeps a table of freshly written partitions and the drive letters they should get, and settles
 * it against the volumes the system lists. Registering fills the first free entry, and removal
 * closes the gap, so the used entries stay packed at the front in the order they were registered.
 * A match is taken out under the lock, its letter is changed after the lock is released, and the
 * outcome then goes into g_nNewVolumeResult.
 */
#include "engine/disk/PendingVolumes.h"

#include <string>
#include <vector>

#include "engine/disk/DiskConstants.h"
#include "engine/disk/DiskTable.h"
#include "engine/disk/MyPartition.h"
#include "engine/disk/StartupFacts.h"
#include "engine/disk/VolumeLocation.h"

PendingVolume g_PendingVolumes[kPendingVolumeSlots];
std::mutex g_PendingVolumesLock;
std::atomic<int> g_nNewVolumeResult{0};
std::atomic<std::uint8_t> g_bVolumePending{0};
int g_nVolumeWaitResult = 0;

namespace {

// Moves the entries behind `index` down one place and frees the last one.
void removeEntry(int index) {
    for (int k = index; k + 1 < kPendingVolumeSlots; ++k) g_PendingVolumes[k] = g_PendingVolumes[k + 1];
    g_PendingVolumes[kPendingVolumeSlots - 1] = PendingVolume{};
}

bool isPartitionOf(const PendingVolume& entry, const diskengine::VolumeLocation& volume) {
    // The range is tested before the number indexes g_DiskGeometry; a default entry has disk -1.
    if (entry.disk < 0 || entry.disk >= kDiskSlots) return false;
    const std::uint32_t bytesPerSector = g_DiskGeometry[entry.disk].bytesPerSector;
    if (bytesPerSector == 0 || volume.disk != static_cast<std::uint32_t>(entry.disk)) return false;
    const std::uint64_t start = volume.startingOffset / bytesPerSector;
    // With 512-byte sectors, a volume at byte 1080832 starts at sector 2111 and so answers an
    // entry registered at 2048, which is 63 less.
    return start == entry.start || start == entry.start + kEbrGap;
}

// Finds and removes the entries this volume answers, and gives their wanted
// letters; the entry moved into a freed place is compared too. The letters
// are given after the table is let go.
std::vector<char> takeMatches(const diskengine::VolumeLocation& volume) {
    std::vector<char> wanted;
    std::lock_guard lock(g_PendingVolumesLock);
    for (int k = 0; k < kPendingVolumeSlots;) {
        const PendingVolume entry = g_PendingVolumes[k];
        if (entry.letter == 0 || !isPartitionOf(entry, volume)) {
            ++k;
            continue;
        }
        wanted.push_back(entry.letter);
        removeEntry(k);
    }
    return wanted;
}

}  // namespace

bool RegisterPendingVolume(int disk, std::uint64_t start, char letter) {
    g_bVolumePending = 0;
    if (!CMyPartition::IsLetterChar(letter)) return false;
    std::lock_guard lock(g_PendingVolumesLock);
    for (PendingVolume& entry : g_PendingVolumes) {
        if (entry.letter != 0) continue;
        entry = {disk, start, UpperAscii(letter)};
        // The old result goes before the flag is raised, so a waiter that sees the flag cannot
        // take the previous volume's result for its own.
        g_nNewVolumeResult = 0;
        g_bVolumePending = 1;
        return true;
    }
    return false;
}

void ForgetPendingVolume(int disk, std::uint64_t start) {
    g_bVolumePending = 0;
    std::lock_guard lock(g_PendingVolumesLock);
    // Searching from the back takes the latest registration when two entries name the same disk
    // and start.
    for (int k = kPendingVolumeSlots - 1; k >= 0; --k)
        if (g_PendingVolumes[k].letter != 0 && g_PendingVolumes[k].disk == disk && g_PendingVolumes[k].start == start) {
            removeEntry(k);
            return;
        }
}

void ClearPendingVolumes() {
    std::lock_guard lock(g_PendingVolumesLock);
    for (PendingVolume& entry : g_PendingVolumes) entry = PendingVolume{};
}

bool MatchArrivedVolumes() {
    bool matched = false;
    for (const diskengine::VolumeLocation& volume : diskengine::locateListedVolumes()) {
        // Follows the letter through several matches: the second change must start from the letter
        // the first one gave. The last match decides the result.
        char current = volume.letter;
        for (const char wanted : takeMatches(volume)) {
            matched = true;
            const bool lettered = current == wanted || CMyPartition::ChangeDriveLetter(std::string{current, ':'},
                                                                                       std::string{wanted, ':'}) != 0;
            if (lettered) current = wanted;
            g_nNewVolumeResult = lettered ? 1 : -1;
        }
    }
    return matched;
}
