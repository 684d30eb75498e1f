// The disk images that stand in for physical disks.
//
// VELMARIS_DISK_IMAGES lists image files separated by ';'. Image k (counting
// from 0) is "\\.\PHYSICALDRIVEk". An image may end in "@N" to give its bytes
// per sector (512 when absent; 512, 1024, 2048 or 4096), for example
//
//     VELMARIS_DISK_IMAGES=/tmp/a.img;/tmp/b.img@4096
//
// Empty items are skipped without shifting later numbers: ";b.img" makes
// b.img disk 1. An image that cannot be opened leaves its disk absent (opening
// it fails with kErrorFileNotFound). Images are only ever opened for reading
// until something writes to the disk; an image file without write permission
// is a write-protected disk.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

inline constexpr const char* kDiskImagesVariable = "VELMARIS_DISK_IMAGES";

struct DiskImageSpec {
    std::string path;
    std::uint32_t bytesPerSector = 512;
};

// Parses a VELMARIS_DISK_IMAGES value; disk k is entry k, and an entry with
// an empty path is an absent disk. nullopt for a malformed sector size.
std::optional<std::vector<DiskImageSpec>> parseDiskImageList(std::string_view list);

// Which backend serves devices and volumes in this process.
enum class DeviceBackendKind { Images, Windows };
DeviceBackendKind ActiveDeviceBackend();

// True when the program runs under Wine. Then the real devices are never
// opened: the image backend serves, with no disks when no images are listed.
bool RunningUnderWine();

// Replaces the image set (as if VELMARIS_DISK_IMAGES held `list`) and rebuilds
// the backend's letters, definitions and mount points; handles already open
// stay usable. Selects the image backend. For tests and the demo.
bool UseDiskImages(std::string_view list);

// Takes disk `number` out of the image set as if it were pulled out while the
// program runs: opening it fails with kErrorFileNotFound from now on, the
// other disks keep their numbers, and the letters of its volumes stay
// defined, leading nowhere (opening one fails with kErrorPathNotFound), until
// they are removed. False when there is no such disk. For tests and the demo.
bool RemoveDiskImage(int number);

// Tests: every read of an image disk that touches its bytes [offset, offset +
// bytes) fails with kErrorCrc, as a bad sector would; bytes 0 ends it.
void FailImageReadsForTest(std::uint64_t offset, std::uint64_t bytes);

// Tests: every write to a disk image first asks `fail` (disk number, byte
// offset); a true answer makes that write fail with kErrorIoDevice before it
// changes anything, as a failing disk would. An empty function ends it.
void FailDiskWritesForTest(std::function<bool(int disk, std::uint64_t offset)> fail);

// Tests: another program holds these disks without sharing writes: opening
// one for writing fails with kErrorSharingViolation, reading still works, so
// a disk lock is refused. An empty list ends it.
void HoldDisksAgainstWritersForTest(std::vector<int> disks);

// Tests: the volume that `letter` stands for now refuses every open, by its
// letter or its volume name, with kErrorAccessDenied, as a volume refuses a
// program without the rights to it; 0 ends it.
void RefuseVolumeOpensForTest(char letter);
// Tests: folders below `uncRoot` ("\\server\share") lie, for
// GetFolderVolume, on a share of the volume that `letter` stands for, as a
// share of another machine, which Wine cannot make: only that volume's serial
// number is known of them. A letter 0 ends every such share.
void ShareImageVolumeForTest(std::string uncRoot, char letter);
// Tests: every write to a disk image waits `milliseconds` first (0: none), so
// that a copy's progress can be watched and cancelled half way.
void DelayDiskImageWritesForTest(std::uint32_t milliseconds);

// Tests: what reaches an image disk, in the order it happens: each write that
// changed its bytes (the disk's byte offset and the bytes, layout writes
// included) and each flush that put the writes before it on the medium. A
// power cut keeps every write before the last flush and any subset of those
// after it. An empty observer ends it.
struct DiskImageEvent {
    enum class Kind { Write, Flush };
    int disk = 0;
    Kind kind = Kind::Write;
    std::uint64_t offset = 0;
    std::span<const std::uint8_t> bytes;  // valid during the call only
};
using DiskImageEventObserver = std::function<void(const DiskImageEvent&)>;
void ObserveDiskImageEventsForTest(DiskImageEventObserver observer);

// Tests: every read an image disk is asked for (the disk's number, the byte
// offset and the bytes asked), the backend's own reads of layouts and volumes
// included. An empty observer ends it.
using DiskImageReadObserver = std::function<void(int disk, std::uint64_t offset, std::size_t bytes)>;
void ObserveDiskImageReadsForTest(DiskImageReadObserver observer);

}  // namespace platform
