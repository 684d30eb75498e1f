// The carvable file types of the deep scan and the sizes it works in.
//
// The numbering is shared with the carved-file tree, the file-type dialog and
// the engine's type selection (int[45] indexed by type, 1 = carve).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace engine {

// How far into an ASF file its header objects are looked for.
inline constexpr std::uint64_t kAsfHeaderScanBytes = 65536;

inline constexpr std::size_t kSectorBytes = 512;
// The deep scan reads the device in chunks of 800 sectors.
inline constexpr std::size_t kIoBlockBytes = 409600;
// A carved file's size is kept in 32 bits; every rule sums in 64 and clamps here.
inline constexpr std::uint64_t kMaxCarvedBytes = 0xFFFFFFFFu;

enum DeepScanFileType : int {
    kTypeNone = 0,
    kTypeDoc = 1,
    kTypeXls = 2,
    kTypePpt = 3,
    kTypeVsd = 4,
    kTypeFlv = 5,
    kTypeAni = 6,
    kTypeMp4 = 7,
    kTypeZip = 8,
    kTypeRar = 9,
    kTypeCab = 10,
    kTypeMax = 11,
    kType3ds = 12,
    kTypeCdr = 13,
    kTypeJpg = 14,
    kTypeGif = 15,
    kTypeWmf = 16,
    kTypeEmf = 17,
    kTypePng = 18,
    kTypeBmp = 19,
    kTypeCur = 20,
    kTypeIco = 21,
    kTypeJar = 22,
    kTypeWma = 23,
    kTypeWmv = 24,
    kTypeMp3 = 25,
    kTypeMov = 26,
    kTypeMid = 27,
    kTypeWav = 28,
    kTypeAvi = 29,
    kTypePst = 30,
    kTypeMsi = 31,
    kTypeHtm = 32,
    kType3gp4 = 33,
    kTypeHlp = 34,
    kTypeChm = 35,
    kTypeSwf = 36,
    kTypeTif = 37,
    kTypeDocx = 38,
    kTypeXlsx = 39,
    kTypePptx = 40,
    kTypeMaya = 41,
};

inline constexpr int kDeepScanTypeCount = 41;
// The user's choice of types travels as this many ints, indexed by type.
inline constexpr int kDeepScanTypeSlots = 45;

// The type's extension as used in its folder name ("doc" .. "maya"); empty for
// a number outside 1..41.
std::string_view DeepScanTypeExtension(int type);
// The extension of the carved files themselves ("mb" for maya scenes).
std::string_view DeepScanFileExtension(int type);

// 64-bit sums end here: a size above what a carved file can hold is clamped.
constexpr std::uint32_t ClampCarvedSize(std::uint64_t bytes) {
    return bytes > kMaxCarvedBytes ? static_cast<std::uint32_t>(kMaxCarvedBytes) : static_cast<std::uint32_t>(bytes);
}

}  // namespace engine
