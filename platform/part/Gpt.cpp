/*
 * Converts GPT headers and entries between their little-endian bytes on disk and the structs used
 * in memory. It does no disk access: callers pass in sector bytes, and the decoder checks only the
 * header's own CRC, leaving the entry array's CRC to whoever reads the array. A writer has to
 * encode the entries first, because the header stores their CRC.
 */
#include "platform/part/Gpt.h"

#include <algorithm>
#include <cstring>

#include "platform/part/Crc32.h"

namespace platform::part {
namespace {

constexpr char kSignature[8] = {'E', 'F', 'I', ' ', 'P', 'A', 'R', 'T'};
constexpr std::size_t kHeaderCrcOffset = 16;

}  // namespace

std::optional<GptHeader> decodeGptHeader(Bytes sector) {
    if (sector.size() < kGptHeaderBytes || std::memcmp(sector.data(), kSignature, 8) != 0) return std::nullopt;
    GptHeader h;
    h.revision = *le32(sector, 8);
    h.headerSize = *le32(sector, 12);
    // Bounds the stored size before it is used as the length of the copy below.
    if (h.headerSize < kGptHeaderBytes || h.headerSize > sector.size()) return std::nullopt;
    const std::uint32_t storedCrc = *le32(sector, kHeaderCrcOffset);
    std::vector<std::uint8_t> copy(sector.begin(), sector.begin() + h.headerSize);
    // The stored CRC was computed with its own field zero, so the field is cleared in a copy
    // before summing.
    putLe32(copy, kHeaderCrcOffset, 0);
    if (crc32(copy) != storedCrc) return std::nullopt;
    h.currentLba = *le64(sector, 24);
    h.backupLba = *le64(sector, 32);
    h.firstUsableLba = *le64(sector, 40);
    h.lastUsableLba = *le64(sector, 48);
    h.diskGuid = *readGuid(sector, 56);
    h.entriesLba = *le64(sector, 72);
    h.entryCount = *le32(sector, 80);
    h.entrySize = *le32(sector, 84);
    h.entriesCrc = *le32(sector, 88);
    if (h.entrySize < kGptEntryBytes || h.entrySize % kGptEntryBytes != 0) return std::nullopt;
    return h;
}

bool encodeGptHeader(MutableBytes sector, const GptHeader& h) {
    if (sector.size() < kGptHeaderBytes) return false;
    std::fill(sector.begin(), sector.end(), std::uint8_t{0});
    std::memcpy(sector.data(), kSignature, 8);
    putLe32(sector, 8, h.revision);
    // The size written is fixed and h.headerSize is ignored, so a longer header that was decoded
    // is written back at the basic length.
    putLe32(sector, 12, kGptHeaderBytes);
    putLe64(sector, 24, h.currentLba);
    putLe64(sector, 32, h.backupLba);
    putLe64(sector, 40, h.firstUsableLba);
    putLe64(sector, 48, h.lastUsableLba);
    putGuid(sector, 56, h.diskGuid);
    putLe64(sector, 72, h.entriesLba);
    putLe32(sector, 80, h.entryCount);
    putLe32(sector, 84, h.entrySize);
    putLe32(sector, 88, h.entriesCrc);
    // Must come last: the CRC covers the fields above, with its own field still zero from the
    // fill.
    putLe32(sector, kHeaderCrcOffset, crc32(sector.first(kGptHeaderBytes)));
    return true;
}

std::vector<GptEntry> decodeGptEntries(Bytes array, std::uint32_t count, std::uint32_t size) {
    std::vector<GptEntry> entries;
    if (size < kGptEntryBytes) return entries;
    for (std::uint64_t i = 0; i < count; ++i) {
        // Entries lie `size` bytes apart, but only the first kGptEntryBytes of each are decoded.
        // An array that ends early gives a shorter list, not an error.
        const auto e = slice(array, static_cast<std::size_t>(i * size), kGptEntryBytes);
        if (!e) break;
        GptEntry entry;
        entry.type = *readGuid(*e, 0);
        entry.unique = *readGuid(*e, 16);
        entry.firstLba = *le64(*e, 32);
        entry.lastLba = *le64(*e, 40);
        entry.attributes = *le64(*e, 48);
        for (std::size_t k = 0; k < kGptNameUnits; ++k) entry.name[k] = static_cast<char16_t>(*le16(*e, 56 + 2 * k));
        entries.push_back(entry);
    }
    return entries;
}

bool encodeGptEntry(MutableBytes array, std::size_t offset, const GptEntry& entry) {
    if (!fits(array.size(), offset, kGptEntryBytes)) return false;
    auto e = array.subspan(offset, kGptEntryBytes);
    putGuid(e, 0, entry.type);
    putGuid(e, 16, entry.unique);
    putLe64(e, 32, entry.firstLba);
    putLe64(e, 40, entry.lastLba);
    putLe64(e, 48, entry.attributes);
    for (std::size_t k = 0; k < kGptNameUnits; ++k) putLe16(e, 56 + 2 * k, entry.name[k]);
    return true;
}

std::uint64_t gptArraySectors(std::uint32_t count, std::uint32_t size, std::uint32_t bytesPerSector) {
    if (bytesPerSector == 0) return 0;
    const std::uint64_t bytes = std::uint64_t{count} * size;
    // Rounds up to whole sectors: 129 entries of 128 bytes are 16512 bytes, so 33 sectors of 512.
    return (bytes + bytesPerSector - 1) / bytesPerSector;
}

}  // namespace platform::part
