// Feeds arbitrary 64-bit values through the FILETIME conversion and checks that
// every field it returns is a valid calendar value.
#include "format/ByteReader.h"
#include "platform/FileTime.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const platform::Bytes input(data, size);
    for (std::size_t offset = 0; offset + 8 <= size; offset += 8) {
        const std::uint64_t value = *platform::le64(input, offset);
        platform::SystemTime t;
        if (!platform::FileTimeToSystemTimeUtc(value, t)) {
            if (value < 0x8000'0000'0000'0000ULL) std::abort();
            continue;
        }
        const bool valid = t.year >= 1601 && t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31 &&
                           t.dayOfWeek <= 6 && t.hour <= 23 && t.minute <= 59 && t.second <= 59 &&
                           t.milliseconds <= 999;
        if (!valid) std::abort();
    }
    return 0;
}
