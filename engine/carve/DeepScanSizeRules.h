// The size rule of each carvable type, as the deep-scan worker calls it.
#pragma once

#include "engine/carve/DeepScanSource.h"
#include "format/ByteReader.h"

#include <cstdint>

namespace engine {

// What the scan carves from a sector that the identifier typed.
struct DeepScanFind {
    int type = kTypeNone;    // the identifier's, or the one a zip's own entries name
    std::uint32_t size = 0;  // 0: nothing is carved
    // From the first byte on, the bytes that the file's own structure shows
    // to be its own (a zip's entries, a compound document's sectors, an
    // avi's streams, the frames of a song): a header met there is part of
    // the file, and the scan passes over them. A length read from a header
    // field alone shows nothing of what lies in the bytes it claims (sample,
    // pixel or record data, or other files where the field is damaged), and
    // the scan examines them; so does the length of a walked record that no
    // valid record or end marker follows.
    std::uint32_t ownBytes = 0;
};

// The find of `type` whose signature stands in `sector` (its 512 bytes), at
// byte `offset` of `device`. A length the device cannot hold is no file's.
// vsd and htm have no rule and are carved as 2,048 bytes, or to the device's
// end. An mp3 frame inside a song that an earlier find on `device` measured
// gives no file.
DeepScanFind MeasureDeepScanFind(int type, platform::Bytes sector, DeepScanByteSource& device, std::uint64_t offset);

// The length of that find in bytes; 0 means nothing is carved.
std::uint32_t DeepScanFileSize(int type, platform::Bytes sector, DeepScanByteSource& device, std::uint64_t offset);

}  // namespace engine
