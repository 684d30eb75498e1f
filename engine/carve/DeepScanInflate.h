// The first bytes of a zlib stream, decompressed: enough to read the header of
// a file whose body is compressed, and to tell a real stream from random
// bytes that happen to follow a short signature. Not a general decompressor:
// it stops as soon as it holds what was asked for. And the end of a deflate
// stream on the device, decoded but not kept.
#pragma once

#include "format/ByteReader.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace engine {

// The first `wanted` bytes that the zlib stream at the start of `stream`
// decompresses to, fewer only when the stream ends before them. Nothing when
// the bytes are no zlib stream: a header without the deflate method, with a
// window above 32 KiB, a wrong check value or a preset dictionary; a block of
// the reserved type; a stored block whose length and complement disagree;
// Huffman codes that a decoder rejects (over-subscribed, or incomplete where
// only a single code may be); a symbol no code defines; a distance reaching
// back before the first byte; or input that runs out first.
std::optional<std::vector<std::uint8_t>> InflatePrefix(platform::Bytes stream, std::size_t wanted);

class DeepScanReader;

// Where the raw deflate stream (no zlib header) at `pos` of `reader` ends:
// the position after the byte that holds its last bit. Nothing when the
// bytes are no stream, as above, or when it does not end within `limit`
// bytes or before the device does. Every block is decoded, so the bytes are
// known to be one stream, not just to begin as one.
std::optional<std::uint64_t> DeflateStreamEnd(DeepScanReader& reader, std::uint64_t pos, std::uint64_t limit);

}  // namespace engine
