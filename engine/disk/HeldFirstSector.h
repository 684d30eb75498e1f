// The first sector of a copy, held back until everything else is on the
// target's medium. The chunk that carries it goes to the target with a
// stand-in that claims nothing (an MBR whose four entries are blank, or no
// boot sector at all), and the real sector is written last, after a flush of
// the target, and flushed in turn. A copy that ends early, or a power cut at
// any point of it, leaves a target that nothing takes for a whole copy: a
// disk cache may land the writes since the last flush in any order, but never
// the first sector before the data it describes.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/disk/CopyChunks.h"
#include "format/ByteReader.h"
#include "platform/Device.h"

namespace diskengine {

class HeldFirstSector {
public:
    // Turns the copy's first sector into its stand-in, in place.
    using StandIn = void (*)(platform::MutableBytes sector);

    HeldFirstSector(std::uint32_t bytesPerSector, StandIn standIn)
        : bytesPerSector_(bytesPerSector), standIn_(standIn) {}

    // For the chunk that starts `offset` bytes into the copy: keeps its first
    // sector as the chunk holds it and puts the stand-in in its place.
    void hold(std::uint64_t offset, platform::MutableBytes chunk);

    // Ends a copy that `copied` says is complete: flushes the target, writes
    // the kept sector at `targetOffset` and flushes again. The outcome of the
    // first of these that failed, else `copied` with the sector written.
    CopyOutcome writeLast(const platform::DeviceHandle& target, std::uint64_t targetOffset,
                          CopyOutcome copied) const;

    // The stand-in of an MBR: its entries blank, its boot code, disk
    // signature and boot mark kept.
    static void BlankPartitionEntries(platform::MutableBytes sector);
    // The stand-in of a volume's boot sector: zeros, no file system.
    static void Zeros(platform::MutableBytes sector);

private:
    std::uint32_t bytesPerSector_;
    StandIn standIn_;
    std::vector<std::uint8_t> firstSector_;
};

}  // namespace diskengine
