// What both file filters count in: whole calendar dates and kilobytes.
#pragma once

#include <cstdint>

struct FilterDate {
    int year = 0;
    int month = 0;
    int day = 0;
};

inline constexpr std::int64_t kBytesPerKb = 1024;
