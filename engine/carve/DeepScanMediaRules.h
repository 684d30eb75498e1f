// Size rules that walk the structure of audio and video files on the device.
//
// Each takes the scan's device and the byte offset of the sector in which the
// signature was found, and gives the file's length in bytes (0: no file). The
// walks are bounded by the device's end, by a per-type limit and by steps that
// always move forward.
#pragma once

#include "engine/carve/DeepScanSource.h"
#include "engine/carve/DeepScanWalkedLength.h"

#include <cstdint>

namespace engine {

std::uint32_t GetMp4FileSize(DeepScanByteSource& device, std::uint64_t offset);
std::uint32_t Get3gp4FileSize(DeepScanByteSource& device, std::uint64_t offset);
std::uint32_t GetMovFileSize(DeepScanByteSource& device, std::uint64_t offset);
std::uint32_t GetMidFileSize(DeepScanByteSource& device, std::uint64_t offset);
std::uint32_t GetWmaFileSize(DeepScanByteSource& device, std::uint64_t offset);
std::uint32_t GetWmvFileSize(DeepScanByteSource& device, std::uint64_t offset);
std::uint32_t GetFlvFileSize(DeepScanByteSource& device, std::uint64_t offset);
std::uint32_t GetMp3FileSize(DeepScanByteSource& device, std::uint64_t offset);

// The walks of mp4 and 3gp4 atoms, mid tracks and flv tags, with the records
// of each that the next record's head or the record's own end shows to hold.
WalkedLength MeasureMp4File(DeepScanByteSource& device, std::uint64_t offset);
WalkedLength Measure3gp4File(DeepScanByteSource& device, std::uint64_t offset);
WalkedLength MeasureMidFile(DeepScanByteSource& device, std::uint64_t offset);
WalkedLength MeasureFlvFile(DeepScanByteSource& device, std::uint64_t offset);
// The Flash header's file length, when the movie's own header holds up (for
// a compressed movie, the stream decompresses to one) and the device holds
// that length. For a compressed ("CWS") movie it is the uncompressed length,
// a bound, cut at the device's end.
std::uint32_t GetSwfFileSize(DeepScanByteSource& device, std::uint64_t offset);

// From an avi's first byte, the bytes that its top-level chunks (its header
// list, movie list, index and padding) cover, up to `claimed`, the length its
// RIFF header gives: a damaged length claims more than they reach. A chunk
// counts when another follows it, so a damaged chunk length, or a file cut
// after its first clusters, leaves the bytes it claims to the scan.
std::uint32_t GetAviStructureBytes(DeepScanByteSource& device, std::uint64_t offset, std::uint32_t claimed);

// The same for an ASF file (wma, wmv): its header object, its data object
// with the streams' packets, and its index objects. The data object, which
// ends a file without an index, counts also when its last packet opens where
// its packet count puts it.
std::uint32_t GetAsfStructureBytes(DeepScanByteSource& device, std::uint64_t offset, std::uint32_t claimed);

// The mp3 rule as the scan applies it to a find whose first sector is
// `sector`: 0 for a frame of a song that an earlier find has measured on this
// device (the scan meets a song's frames at sector starts again and again;
// only its first frame, or the ID3v2 tag before it, starts a file).
std::uint32_t GetMp3FindSize(platform::Bytes sector, DeepScanByteSource& device, std::uint64_t offset);

// The same find's length and, from its first byte, the bytes its chain of
// frames shows to be the song's: up to the start of its last frame (or the
// whole song that a checked Info header counts).
struct Mp3Find {
    std::uint32_t bytes = 0;
    std::uint32_t ownBytes = 0;
};
Mp3Find MeasureMp3Find(platform::Bytes sector, DeepScanByteSource& device, std::uint64_t offset);

}  // namespace engine
