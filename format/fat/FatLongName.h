// Long file names: the pieces (attribute 0x0F entries) that precede a short
// entry, last piece first, each holding 13 UTF-16 units.
//
// Names stay UTF-16; turning them into a code page is a platform service.
#pragma once

#include "format/ByteReader.h"
#include "format/fat/FatDirEntry.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fat {

inline constexpr std::size_t kLfnUnitsPerPiece = 13;
inline constexpr std::size_t kMaxLfnPieces = 20;
inline constexpr std::size_t kMaxLongNameUnits = 255;
inline constexpr std::uint8_t kLfnLastPieceFlag = 0x40;
inline constexpr std::uint8_t kLfnSequenceMask = 0x1F;

struct LfnPiece {
    std::uint8_t order = 0;  // byte 0 as stored (0xE5 once deleted)
    std::uint8_t checksum = 0;
    std::array<char16_t, kLfnUnitsPerPiece> units{};

    bool isDeleted() const { return order == kDeletedMarker; }
    bool isLastPiece() const { return !isDeleted() && (order & kLfnLastPieceFlag) != 0; }
    std::uint8_t sequence() const { return isDeleted() ? 0 : order & kLfnSequenceMask; }
};

// The piece at `offset`; nullopt when the entry there is no long-name piece
// or does not fit.
std::optional<LfnPiece> decodeLfnPiece(platform::Bytes directory, std::size_t offset);

enum class LongNameStatus : std::uint8_t {
    None,         // no pieces precede the short entry
    Ok,           // pieces in order, checksums match the short name
    BadChecksum,  // a piece's checksum differs from the others or from the short name
    BadOrder,     // sequence numbers out of order, missing pieces, or live pieces before a deleted entry
    TooLong,      // more than 20 pieces, or more than 255 units
};

const char* describeLongNameStatus(LongNameStatus status);

struct LongName {
    std::u16string name;  // as assembled, also when the status reports a fault
    LongNameStatus status = LongNameStatus::None;
    bool usable() const { return status == LongNameStatus::Ok && !name.empty(); }
};

// Gathers the pieces met since the last short entry and checks them against
// the short entry they precede. Holds at most 20 pieces.
class LongNameCollector {
public:
    void add(const LfnPiece& piece);
    void reset();
    bool empty() const { return pieces_.empty() && !overflow_; }
    // The long name of `entry` from the pieces gathered; empties the collector.
    LongName takeFor(const DirEntry& entry);

private:
    LongNameStatus check(const DirEntry& entry) const;

    std::vector<LfnPiece> pieces_;
    bool overflow_ = false;
};

}  // namespace fat
