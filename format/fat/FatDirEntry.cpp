/*
 * Converts directory entries between their 32 stored bytes and DirEntry, and derives the readable
 * parts: state, times, 8.3 name and checksum. Decoding keeps the name bytes raw and computes the
 * state from them, while encoding writes the raw bytes and ignores the state. Lower case and the
 * substitutes for the first byte are applied only when shortName builds its text, so the stored
 * name stays as it was.
 */
#include "format/fat/FatDirEntry.h"

#include <algorithm>

namespace fat {

namespace {

constexpr std::uint16_t kDosEpochYear = 1980;

// Changes A to Z only; OEM bytes above the ASCII range pass through whatever the locale.
char lowerAscii(std::uint8_t c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); }

// Strips blanks from the end only, so a blank inside a name is kept.
std::string trimmedPart(const std::uint8_t* begin, std::size_t length, bool lower) {
    while (length > 0 && begin[length - 1] == ' ') --length;
    std::string out;
    for (std::size_t i = 0; i < length; ++i) out += lower ? lowerAscii(begin[i]) : static_cast<char>(begin[i]);
    return out;
}

// The first byte is tested before the dot names. Those must match in all 11 bytes, so another name
// that merely begins with a dot counts as in use.
EntryState stateOf(const std::array<std::uint8_t, 11>& name) {
    if (name[0] == kEndMarker) return EntryState::End;
    if (name[0] == kDeletedMarker) return EntryState::Deleted;
    static constexpr std::array<std::uint8_t, 11> kDot{'.', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    static constexpr std::array<std::uint8_t, 11> kDotDot{'.', '.', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    if (name == kDot || name == kDotDot) return EntryState::Dot;
    return EntryState::InUse;
}

}  // namespace

DosDateTime decodeDosDateTime(std::uint16_t date, std::uint16_t time, std::uint8_t tenths) {
    DosDateTime t;
    t.year = static_cast<std::uint16_t>(kDosEpochYear + (date >> 9));
    t.month = static_cast<std::uint8_t>((date >> 5) & 0x0F);
    t.day = static_cast<std::uint8_t>(date & 0x1F);
    t.hour = static_cast<std::uint8_t>(time >> 11);
    t.minute = static_cast<std::uint8_t>((time >> 5) & 0x3F);
    // The stored count has two-second steps and tenths supplies the rest: a count of 10 with
    // tenths 150 gives 21 seconds and 500 milliseconds.
    t.second = static_cast<std::uint8_t>((time & 0x1F) * 2 + tenths / 100);
    t.milliseconds = static_cast<std::uint16_t>((tenths % 100) * 10);
    return t;
}

std::optional<DirEntry> decodeDirEntry(platform::Bytes directory, std::size_t offset) {
    auto bytes = platform::slice(directory, offset, kDirEntryBytes);
    if (!bytes) return std::nullopt;
    const platform::Bytes b = *bytes;
    DirEntry e;
    std::copy_n(b.begin(), e.name.size(), e.name.begin());
    e.attributes = b[11];
    e.caseFlags = b[12];
    e.createTenths = b[13];
    e.createTime = *platform::le16(b, 14);
    e.createDate = *platform::le16(b, 16);
    e.accessDate = *platform::le16(b, 18);
    e.clusterHigh = *platform::le16(b, 20);
    e.writeTime = *platform::le16(b, 22);
    e.writeDate = *platform::le16(b, 24);
    e.clusterLow = *platform::le16(b, 26);
    e.size = *platform::le32(b, 28);
    e.state = stateOf(e.name);
    return e;
}

// The state member is not written, so marking an entry deleted on disk takes a change to name[0].
bool encodeDirEntry(const DirEntry& e, platform::MutableBytes directory, std::size_t offset) {
    if (!platform::fits(directory.size(), offset, kDirEntryBytes)) return false;
    const platform::MutableBytes b = directory.subspan(offset, kDirEntryBytes);
    std::copy(e.name.begin(), e.name.end(), b.begin());
    b[11] = e.attributes;
    b[12] = e.caseFlags;
    b[13] = e.createTenths;
    platform::putLe16(b, 14, e.createTime);
    platform::putLe16(b, 16, e.createDate);
    platform::putLe16(b, 18, e.accessDate);
    platform::putLe16(b, 20, e.clusterHigh);
    platform::putLe16(b, 22, e.writeTime);
    platform::putLe16(b, 24, e.writeDate);
    platform::putLe16(b, 26, e.clusterLow);
    platform::putLe32(b, 28, e.size);
    return true;
}

std::uint16_t encodeDosDate(std::uint16_t year, std::uint8_t month, std::uint8_t day) {
    // Years before 1980 are stored as 1980, since the field cannot hold a negative offset; month
    // and day are kept.
    const unsigned since = year >= kDosEpochYear ? year - kDosEpochYear : 0;
    return static_cast<std::uint16_t>((since << 9) | ((month & 0x0Fu) << 5) | (day & 0x1Fu));
}

std::uint16_t encodeDosTime(std::uint8_t hour, std::uint8_t minute, std::uint8_t second) {
    // An odd second is lost: 21 is stored as 10 and reads back as 20.
    return static_cast<std::uint16_t>(((hour & 0x1Fu) << 11) | ((minute & 0x3Fu) << 5) | ((second / 2) & 0x1Fu));
}

DirEntry volumeLabelEntry(std::string_view label, std::uint16_t date, std::uint16_t time) {
    DirEntry e;
    e.name.fill(' ');
    // Characters are copied as given, with no change to upper case; the blanks filled in above
    // remain after a short label.
    std::copy_n(label.begin(), std::min(label.size(), e.name.size()), e.name.begin());
    e.attributes = kAttrVolumeLabel;
    e.writeDate = date;
    e.writeTime = time;
    e.state = EntryState::InUse;
    return e;
}

std::string DirEntry::shortName(char deletedStandIn) const {
    // Case is changed before the first character is replaced, so deletedStandIn appears exactly as
    // passed.
    std::string base = trimmedPart(name.data(), 8, (caseFlags & kCaseLowerBase) != 0);
    if (!base.empty() && state == EntryState::Deleted) base[0] = deletedStandIn;
    else if (!base.empty() && name[0] == kKanjiLeadStandIn) base[0] = static_cast<char>(kDeletedMarker);
    const std::string extension = trimmedPart(name.data() + 8, 3, (caseFlags & kCaseLowerExtension) != 0);
    return extension.empty() ? base : base + "." + extension;
}

std::uint8_t shortNameChecksum(const std::array<std::uint8_t, 11>& name) {
    std::uint8_t sum = 0;
    // Rotates the sum right by one bit and adds the next byte, modulo 256. After 0x41, the byte
    // 0x42 gives 0x80 + 0x20 + 0x42 = 0xE2. Padding blanks count, so the raw name has to be
    // passed.
    for (std::uint8_t c : name) sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + c);
    return sum;
}

}  // namespace fat
