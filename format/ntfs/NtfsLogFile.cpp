/*
 * Decodes the parts of a log restart page: its header, the restart area and the links of a client
 * record. The header supplies the area's offset, and the caller passes each position on to the
 * next decoder. Fields are copied without being judged.
 */
#include "format/ntfs/NtfsLogFile.h"

namespace ntfs::logfile {

using platform::le16;
using platform::le32;
using platform::le64;

// Upper-cases the ASCII letters in place, byte by byte, so 0x72 becomes 0x52; other bytes and the
// byte order stay unchanged.
std::uint32_t upperMagic(std::uint32_t magic) {
    std::uint32_t out = 0;
    for (int i = 0; i < 4; ++i) {
        auto c = static_cast<std::uint8_t>(magic >> (8 * i));
        if (c >= 'a' && c <= 'z') c = static_cast<std::uint8_t>(c - 'a' + 'A');
        out |= static_cast<std::uint32_t>(c) << (8 * i);
    }
    return out;
}

std::optional<RestartPageHeader> decodeRestartPageHeader(platform::Bytes page) {
    if (page.size() < kHeaderBytes) return std::nullopt;
    RestartPageHeader h;
    h.magic = *le32(page, 0);
    h.usaOffset = *le16(page, 4);
    h.usaCount = *le16(page, 6);
    h.chkdskLsn = *le64(page, 8);
    h.systemPageSize = *le32(page, 16);
    h.logPageSize = *le32(page, 20);
    h.restartAreaOffset = *le16(page, 24);
    h.minorVersion = static_cast<std::int16_t>(*le16(page, 26));
    h.majorVersion = static_cast<std::int16_t>(*le16(page, 28));
    return h;
}

std::optional<RestartArea> decodeRestartArea(platform::Bytes page, std::size_t offset) {
    // The offsets below count from the area, not the page. The 40 bytes end with the field at 38;
    // those at 32 to 35 are skipped.
    const auto area = platform::slice(page, offset, 40);
    if (!area) return std::nullopt;
    RestartArea r;
    r.currentLsn = *le64(*area, 0);
    r.logClients = *le16(*area, 8);
    r.clientFreeList = *le16(*area, 10);
    r.clientInUseList = *le16(*area, 12);
    r.flags = *le16(*area, 14);
    r.seqNumberBits = *le32(*area, 16);
    r.restartAreaLength = *le16(*area, 20);
    r.clientArrayOffset = *le16(*area, 22);
    r.fileSize = static_cast<std::int64_t>(*le64(*area, 24));
    r.logRecordHeaderLength = *le16(*area, 36);
    r.logPageDataOffset = *le16(*area, 38);
    return r;
}

std::optional<LogClientLinks> decodeLogClient(platform::Bytes page, std::size_t arrayStart, std::uint16_t index) {
    // `arrayStart` counts from the start of the page. Only the page's end limits `index`, so
    // callers must compare it with the number of clients.
    const auto client = platform::slice(page, arrayStart + std::size_t{index} * kClientRecordBytes, kClientRecordBytes);
    if (!client) return std::nullopt;
    return LogClientLinks{*le16(*client, 16), *le16(*client, 18)};
}

}  // namespace ntfs::logfile
