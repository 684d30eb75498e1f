// FILETIME (100-ns intervals since 1601-01-01 UTC) to calendar date and time.
#pragma once

#include <cstdint>

namespace platform {

// The fields of the Windows SYSTEMTIME structure.
struct SystemTime {
    std::uint16_t year = 0;
    std::uint16_t month = 0;      // 1 = January
    std::uint16_t dayOfWeek = 0;  // 0 = Sunday
    std::uint16_t day = 0;
    std::uint16_t hour = 0;
    std::uint16_t minute = 0;
    std::uint16_t second = 0;
    std::uint16_t milliseconds = 0;
};

// Converts a FILETIME to UTC calendar fields. Fails, as Windows does, for
// values of 0x8000000000000000 and above.
bool FileTimeToSystemTimeUtc(std::uint64_t fileTime, SystemTime& out);

// Converts a FILETIME to the local time zone's calendar fields.
bool FileTimeToLocalSystemTime(std::uint64_t fileTime, SystemTime& out);

}  // namespace platform
