// FILETIME conversion by calendar arithmetic, for the portable build.
#include "platform/FileTime.h"

#include <ctime>

namespace platform {
namespace {

constexpr std::uint64_t kTicksPerSecond = 10'000'000;
constexpr std::uint64_t kSecondsPerDay = 86'400;
constexpr std::uint64_t kDaysPer400Years = 146'097;
constexpr std::uint64_t kDaysPer100Years = 36'524;
constexpr std::uint64_t kDaysPer4Years = 1'461;
constexpr std::uint64_t kDaysPerYear = 365;
// Seconds from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kUnixEpochSeconds = 11'644'473'600;

bool isLeap(unsigned year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// Splits a day count since 1601-01-01 (the first day of a 400-year cycle)
// into year, month and day.
void civilFromDays(std::uint64_t days, SystemTime& out) {
    const std::uint64_t cycles400 = days / kDaysPer400Years;
    days %= kDaysPer400Years;
    std::uint64_t cycles100 = days / kDaysPer100Years;
    if (cycles100 == 4) cycles100 = 3;  // last day of a leap 400th year
    days -= cycles100 * kDaysPer100Years;
    const std::uint64_t cycles4 = days / kDaysPer4Years;
    days %= kDaysPer4Years;
    std::uint64_t years = days / kDaysPerYear;
    if (years == 4) years = 3;  // 31 December of a leap year
    days -= years * kDaysPerYear;

    const unsigned year = static_cast<unsigned>(1601 + cycles400 * 400 + cycles100 * 100 + cycles4 * 4 + years);
    static constexpr unsigned kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    unsigned month = 0;
    for (; month < 12; ++month) {
        const unsigned length = kMonthDays[month] + (month == 1 && isLeap(year) ? 1 : 0);
        if (days < length) break;
        days -= length;
    }
    out.year = static_cast<std::uint16_t>(year);
    out.month = static_cast<std::uint16_t>(month + 1);
    out.day = static_cast<std::uint16_t>(days + 1);
}

}  // namespace

bool FileTimeToSystemTimeUtc(std::uint64_t fileTime, SystemTime& out) {
    if (fileTime >= 0x8000'0000'0000'0000ULL) return false;
    const std::uint64_t seconds = fileTime / kTicksPerSecond;
    const std::uint64_t days = seconds / kSecondsPerDay;
    const std::uint64_t secondOfDay = seconds % kSecondsPerDay;
    civilFromDays(days, out);
    out.dayOfWeek = static_cast<std::uint16_t>((days + 1) % 7);  // 1601-01-01 was a Monday
    out.hour = static_cast<std::uint16_t>(secondOfDay / 3600);
    out.minute = static_cast<std::uint16_t>(secondOfDay / 60 % 60);
    out.second = static_cast<std::uint16_t>(secondOfDay % 60);
    out.milliseconds = static_cast<std::uint16_t>(fileTime % kTicksPerSecond / 10'000);
    return true;
}

bool FileTimeToLocalSystemTime(std::uint64_t fileTime, SystemTime& out) {
    if (fileTime >= 0x8000'0000'0000'0000ULL) return false;
    const std::int64_t unixSeconds = static_cast<std::int64_t>(fileTime / kTicksPerSecond) - kUnixEpochSeconds;
    const std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr) return false;
    // Shift by the zone's offset at that instant and reuse the UTC arithmetic.
    const std::int64_t offset = local.tm_gmtoff;
    const std::int64_t shifted =
        static_cast<std::int64_t>(fileTime) + offset * static_cast<std::int64_t>(kTicksPerSecond);
    if (shifted < 0) return false;
    return FileTimeToSystemTimeUtc(static_cast<std::uint64_t>(shifted), out);
}

}  // namespace platform
