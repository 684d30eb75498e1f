// Size rules that read the file's length from its first sector alone.
//
// Each takes the 512 bytes of the sector in which the signature was found and
// gives the length in bytes; 0 means that nothing is carved. A rule whose header
// test fails gives its type's fixed default length. Where a type's signature is
// short enough to start sectors of other data by chance, the size field is
// taken only when more of the header's own structure holds; otherwise the rule
// gives 0. (The swf and hlp rules read further than the sector, and are
// device rules.)
#pragma once

#include "format/ByteReader.h"

#include <cstdint>

namespace engine {

std::uint32_t GetAniFileSize(platform::Bytes sector);
std::uint32_t GetCabFileSize(platform::Bytes sector);
std::uint32_t Get3dsFileSize(platform::Bytes sector);
std::uint32_t GetCdrFileSize(platform::Bytes sector);
std::uint32_t GetWmfFileSize(platform::Bytes sector);
std::uint32_t GetEmfFileSize(platform::Bytes sector);
std::uint32_t GetBmpFileSize(platform::Bytes sector);
std::uint32_t GetWavFileSize(platform::Bytes sector);
std::uint32_t GetAviFileSize(platform::Bytes sector);
// The end-of-file field of an ANSI or a Unicode personal-folder header.
std::uint32_t GetPstFileSize(platform::Bytes sector);
std::uint32_t GetChmFileSize(platform::Bytes sector);
// The first directory's offset plus room for the directory: a bound.
std::uint32_t GetTifFileSize(platform::Bytes sector);
std::uint32_t GetMayaFileSize(platform::Bytes sector);

}  // namespace engine
