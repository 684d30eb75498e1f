// The restart pages at the start of $LogFile: their header, the restart area
// and the log client records, read through bounded fields.
#pragma once

#include <cstdint>
#include <optional>

#include "format/ByteReader.h"

namespace ntfs::logfile {

inline constexpr std::uint32_t kMagicRstr = 0x52545352;  // "RSTR"
inline constexpr std::uint32_t kMagicChkd = 0x444B4843;  // "CHKD"
inline constexpr std::uint32_t kMagicRcrd = 0x44524352;  // "RCRD"
inline constexpr std::uint32_t kMagicEmpty = 0xFFFFFFFF;
inline constexpr std::size_t kHeaderBytes = 30;
inline constexpr std::size_t kClientRecordBytes = 160;
inline constexpr std::uint16_t kNoClient = 0xFFFF;
inline constexpr std::uint16_t kRestartAreaClean = 0x0002;

struct RestartPageHeader {
    std::uint32_t magic = 0;
    std::uint16_t usaOffset = 0;
    std::uint16_t usaCount = 0;
    std::uint64_t chkdskLsn = 0;
    std::uint32_t systemPageSize = 0;
    std::uint32_t logPageSize = 0;
    std::uint16_t restartAreaOffset = 0;
    std::int16_t minorVersion = 0;
    std::int16_t majorVersion = 0;
};

struct RestartArea {
    std::uint64_t currentLsn = 0;
    std::uint16_t logClients = 0;
    std::uint16_t clientFreeList = 0;
    std::uint16_t clientInUseList = 0;
    std::uint16_t flags = 0;
    std::uint32_t seqNumberBits = 0;
    std::uint16_t restartAreaLength = 0;
    std::uint16_t clientArrayOffset = 0;
    std::int64_t fileSize = 0;
    std::uint16_t logRecordHeaderLength = 0;
    std::uint16_t logPageDataOffset = 0;
};

struct LogClientLinks {
    std::uint16_t prevClient = 0;
    std::uint16_t nextClient = 0;
};

// The magic of a page, with ASCII letters taken as upper case.
std::uint32_t upperMagic(std::uint32_t magic);

std::optional<RestartPageHeader> decodeRestartPageHeader(platform::Bytes page);
// The restart area at `offset` of the page; nullopt when it does not fit.
std::optional<RestartArea> decodeRestartArea(platform::Bytes page, std::size_t offset);
// The list links of client `index` of the array at `arrayStart`.
std::optional<LogClientLinks> decodeLogClient(platform::Bytes page, std::size_t arrayStart, std::uint16_t index);

}  // namespace ntfs::logfile
