/*
 * Decodes long-name pieces and joins them into the name of the short entry that follows. Pieces
 * enter through `add` in disk order, and `takeFor` checks them against the short entry, assembles
 * the text and empties the collector. A faulty name is still assembled, with its status telling
 * what is wrong.
 */
#include "format/fat/FatLongName.h"

namespace fat {

namespace {

// Byte offsets of the 13 units inside a piece.
constexpr std::array<std::size_t, kLfnUnitsPerPiece> kUnitOffsets{1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
constexpr char16_t kPadding = 0xFFFF;

// Pieces lie last piece first, so the name reads from the final piece back.
std::u16string assemble(const std::vector<LfnPiece>& pieces) {
    // A 20-unit name fills one piece and 7 units of the other, where a 0 ends it before the
    // padding. A 26-unit name fills both pieces and has no terminator, so the loop simply runs
    // out.
    std::u16string name;
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
        for (char16_t unit : it->units) {
            if (unit == 0) return name;
            name += unit;
        }
    }
    while (!name.empty() && name.back() == kPadding) name.pop_back();
    return name;
}

bool sequenceInOrder(const std::vector<LfnPiece>& pieces) {
    const std::size_t count = pieces.size();
    // Three pieces must carry the order bytes 0x43, 0x02, 0x01: the flagged one comes first and
    // its number equals the count, which exposes a missing piece. The list must not be empty.
    if (!pieces.front().isLastPiece() || pieces.front().sequence() != count) return false;
    for (std::size_t i = 1; i < count; ++i) {
        if (pieces[i].isDeleted() || pieces[i].isLastPiece() || pieces[i].sequence() != count - i) return false;
    }
    return true;
}

}  // namespace

std::optional<LfnPiece> decodeLfnPiece(platform::Bytes directory, std::size_t offset) {
    auto bytes = platform::slice(directory, offset, kDirEntryBytes);
    if (!bytes || ((*bytes)[11] & kAttrLongNameMask) != kAttrLongName) return std::nullopt;
    LfnPiece piece;
    piece.order = (*bytes)[0];
    piece.checksum = (*bytes)[13];
    for (std::size_t i = 0; i < kLfnUnitsPerPiece; ++i) piece.units[i] = *platform::le16(*bytes, kUnitOffsets[i]);
    return piece;
}

const char* describeLongNameStatus(LongNameStatus status) {
    switch (status) {
        case LongNameStatus::None: return "no long name";
        case LongNameStatus::Ok: return "long name valid";
        case LongNameStatus::BadChecksum: return "long name checksum does not match";
        case LongNameStatus::BadOrder: return "long name pieces out of order";
        case LongNameStatus::TooLong: return "long name too long";
    }
    return "unknown";
}

void LongNameCollector::add(const LfnPiece& piece) {
    // A new last piece starts a new name: whatever came before was orphaned.
    if (piece.isLastPiece()) reset();
    if (pieces_.size() == kMaxLfnPieces) {
        // A 21st piece is dropped but remembered, so the name is reported as too long instead of
        // passing with its first 20 pieces.
        overflow_ = true;
        return;
    }
    pieces_.push_back(piece);
}

void LongNameCollector::reset() {
    pieces_.clear();
    overflow_ = false;
}

LongNameStatus LongNameCollector::check(const DirEntry& entry) const {
    if (overflow_) return LongNameStatus::TooLong;
    // `front` is valid because `takeFor` returns early on an empty collector, and overflow,
    // handled above, needs a full one.
    const std::uint8_t checksum = pieces_.front().checksum;
    for (const LfnPiece& piece : pieces_) {
        if (piece.checksum != checksum) return LongNameStatus::BadChecksum;
        if (piece.isDeleted() != entry.isDeleted()) return LongNameStatus::BadOrder;
    }
    // A deleted entry has lost its first name byte and its pieces their
    // sequence numbers; only their agreement with each other can be checked.
    if (entry.isDeleted()) return LongNameStatus::Ok;
    if (!sequenceInOrder(pieces_)) return LongNameStatus::BadOrder;
    if (shortNameChecksum(entry.name) != checksum) return LongNameStatus::BadChecksum;
    return LongNameStatus::Ok;
}

LongName LongNameCollector::takeFor(const DirEntry& entry) {
    LongName result;
    if (empty()) return result;
    result.status = check(entry);
    if (!pieces_.empty()) result.name = assemble(pieces_);
    // Twenty pieces hold 260 units, so the piece limit alone would let through names of 256 to 260
    // units.
    if (result.status == LongNameStatus::Ok && result.name.size() > kMaxLongNameUnits) {
        result.status = LongNameStatus::TooLong;
    }
    reset();
    return result;
}

}  // namespace fat
