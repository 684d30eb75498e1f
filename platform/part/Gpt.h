// GPT headers and partition entries (UEFI specification, chapter 5).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "format/ByteReader.h"
#include "platform/Guid.h"

namespace platform::part {

inline constexpr std::size_t kGptHeaderBytes = 92;
inline constexpr std::size_t kGptEntryBytes = 128;
inline constexpr std::uint32_t kGptDefaultEntryCount = 128;
inline constexpr std::uint32_t kGptRevision = 0x00010000;
inline constexpr std::size_t kGptNameUnits = 36;

struct GptHeader {
    std::uint32_t revision = kGptRevision;
    std::uint32_t headerSize = kGptHeaderBytes;
    std::uint64_t currentLba = 0;
    std::uint64_t backupLba = 0;
    std::uint64_t firstUsableLba = 0;
    std::uint64_t lastUsableLba = 0;
    Guid diskGuid;
    std::uint64_t entriesLba = 0;
    std::uint32_t entryCount = 0;
    std::uint32_t entrySize = kGptEntryBytes;
    std::uint32_t entriesCrc = 0;
};

// Decodes a header sector. nullopt unless it starts "EFI PART", its header
// size lies between 92 and the sector's size, and its CRC matches; entry
// sizes that are not a multiple of 128 are refused too.
std::optional<GptHeader> decodeGptHeader(Bytes sector);

// Writes `header` (with its CRC) at the start of `sector`, zeroing the rest.
bool encodeGptHeader(MutableBytes sector, const GptHeader& header);

struct GptEntry {
    Guid type;
    Guid unique;
    std::uint64_t firstLba = 0;
    std::uint64_t lastLba = 0;  // inclusive
    std::uint64_t attributes = 0;
    std::array<char16_t, kGptNameUnits> name{};

    bool used() const { return !type.isNull(); }
    friend bool operator==(const GptEntry&, const GptEntry&) = default;
};

// Decodes `count` entries of `size` bytes each from `array`; entries that do
// not fit in the span are left out.
std::vector<GptEntry> decodeGptEntries(Bytes array, std::uint32_t count, std::uint32_t size);

// Encodes one 128-byte entry at `offset`.
bool encodeGptEntry(MutableBytes array, std::size_t offset, const GptEntry& entry);

// The sectors an entry array of `count` entries of `size` bytes takes.
std::uint64_t gptArraySectors(std::uint32_t count, std::uint32_t size, std::uint32_t bytesPerSector);

}  // namespace platform::part
