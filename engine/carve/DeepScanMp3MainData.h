// Where an MPEG audio Layer III frame's main data lies, from its side
// information: the Huffman-coded samples of a frame may begin in the frames
// before it (the bit reservoir) and end in its own bytes.
//
// Every encoder's frames keep to this, silence and all; bytes that merely
// repeat a frame header (a flat colour in a picture's pixels, FF FB xx again
// and again) say of their side information what no encoder writes.
#pragma once

#include "format/ByteReader.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace engine {

struct Mp3Layout {
    bool mpeg1 = true;       // MPEG-1; false for MPEG-2 and 2.5, one granule a frame
    bool mono = false;       // one channel
    bool checkWord = false;  // a 16-bit check word follows the header
    std::uint32_t frameBytes = 0;
};

struct Mp3MainData {
    std::uint32_t begin = 0;  // main_data_begin: how far before the frame's own bytes its main data starts
    std::uint32_t bits = 0;   // the main data's length in bits (part2_3_length of every granule and channel)
    std::uint32_t room = 0;   // the frame's own bytes after its header, check word and side information
};

// The bytes from the frame's start to the end of its side information.
std::size_t Mp3SideInfoEnd(const Mp3Layout& layout);

// The frame's main data, from its first Mp3SideInfoEnd(layout) bytes; none
// where a field holds what no encoder writes (more than 576 samples in the
// big-value region, a switched window of the normal block type) or the main
// data cannot end within the frame.
std::optional<Mp3MainData> ReadMp3MainData(platform::Bytes frame, const Mp3Layout& layout);

// True when each frame's main data starts after the previous frame's ends, as
// the bit reservoir hands bytes on from frame to frame.
bool Mp3MainDataChains(std::span<const Mp3MainData> frames);

}  // namespace engine
