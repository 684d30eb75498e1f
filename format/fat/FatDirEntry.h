// The 32-byte FAT directory entry: 8.3 name, attributes, times, first
// cluster and size.
#pragma once

#include "format/ByteReader.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fat {

inline constexpr std::size_t kDirEntryBytes = 32;
inline constexpr std::uint8_t kDeletedMarker = 0xE5;
inline constexpr std::uint8_t kEndMarker = 0x00;
// A live name that begins with the byte 0xE5 stores 0x05 in its place.
inline constexpr std::uint8_t kKanjiLeadStandIn = 0x05;

enum Attribute : std::uint8_t {
    kAttrReadOnly = 0x01,
    kAttrHidden = 0x02,
    kAttrSystem = 0x04,
    kAttrVolumeLabel = 0x08,
    kAttrDirectory = 0x10,
    kAttrArchive = 0x20,
    kAttrLongName = 0x0F,  // read-only | hidden | system | volume label
};
inline constexpr std::uint8_t kAttrLongNameMask = 0x3F;

// Byte 12: the base name or extension was lower case when written.
inline constexpr std::uint8_t kCaseLowerBase = 0x08;
inline constexpr std::uint8_t kCaseLowerExtension = 0x10;

struct DosDateTime {
    std::uint16_t year = 0;
    std::uint8_t month = 0, day = 0, hour = 0, minute = 0, second = 0;
    std::uint16_t milliseconds = 0;
};

// Date word: year-1980 in bits 9-15, month 5-8, day 0-4. Time word: hour in
// bits 11-15, minute 5-10, seconds/2 in 0-4. `tenths` is the creation byte
// counting 10 ms units (0-199); values are given as stored, unchecked.
DosDateTime decodeDosDateTime(std::uint16_t date, std::uint16_t time, std::uint8_t tenths = 0);

enum class EntryState : std::uint8_t {
    End,      // byte 0 is 0: this and every later entry were never used
    Deleted,  // byte 0 is 0xE5
    Dot,      // "." or ".." of a sub-directory
    InUse,
};

struct DirEntry {
    std::array<std::uint8_t, 11> name{};  // raw 8.3 bytes, byte 0 as stored
    std::uint8_t attributes = 0;
    std::uint8_t caseFlags = 0;
    std::uint8_t createTenths = 0;
    std::uint16_t createTime = 0, createDate = 0, accessDate = 0, writeTime = 0, writeDate = 0;
    std::uint16_t clusterHigh = 0, clusterLow = 0;
    std::uint32_t size = 0;
    EntryState state = EntryState::End;

    bool isLongNamePiece() const { return (attributes & kAttrLongNameMask) == kAttrLongName; }
    bool isVolumeLabel() const { return !isLongNamePiece() && (attributes & kAttrVolumeLabel) != 0; }
    // Any entry with the directory bit; no other attribute bit matters.
    bool isDirectory() const { return !isLongNamePiece() && !isVolumeLabel() && (attributes & kAttrDirectory) != 0; }
    // Any entry without the directory and volume-label bits, whatever else is set.
    bool isFile() const { return !isLongNamePiece() && (attributes & (kAttrDirectory | kAttrVolumeLabel)) == 0; }
    bool isDeleted() const { return state == EntryState::Deleted; }

    // The high word counts on FAT32 only; FAT12/16 keep other data there.
    std::uint32_t firstCluster(bool fat32) const {
        return fat32 ? (std::uint32_t{clusterHigh} << 16) | clusterLow : clusterLow;
    }
    DosDateTime created() const { return decodeDosDateTime(createDate, createTime, createTenths); }
    DosDateTime modified() const { return decodeDosDateTime(writeDate, writeTime); }
    DosDateTime accessed() const { return decodeDosDateTime(accessDate, 0); }

    // The 8.3 name as OEM bytes: base and extension without their padding,
    // joined by '.' when there is an extension, lower case where the case
    // flags say so. A live 0x05 lead reads as 0xE5; the lost first byte of a
    // deleted entry reads as `deletedStandIn`.
    std::string shortName(char deletedStandIn = '_') const;
};

// The entry at `offset` of a directory buffer; nullopt when 32 bytes do not fit.
std::optional<DirEntry> decodeDirEntry(platform::Bytes directory, std::size_t offset);

// Writes `entry` as the 32 bytes at `offset`; false, and nothing written,
// when they do not fit.
bool encodeDirEntry(const DirEntry& entry, platform::MutableBytes directory, std::size_t offset);

// The date and time words of a calendar time (the inverse of
// decodeDosDateTime, to the even second).
std::uint16_t encodeDosDate(std::uint16_t year, std::uint8_t month, std::uint8_t day);
std::uint16_t encodeDosTime(std::uint8_t hour, std::uint8_t minute, std::uint8_t second);

// A volume-label entry: `label` cut to 11 characters and padded with blanks,
// attribute 0x08, written at `date`/`time`, no cluster and no size.
DirEntry volumeLabelEntry(std::string_view label, std::uint16_t date, std::uint16_t time);

// The checksum a long name's pieces carry of their short entry's 11 name bytes.
std::uint8_t shortNameChecksum(const std::array<std::uint8_t, 11>& name);

}  // namespace fat
