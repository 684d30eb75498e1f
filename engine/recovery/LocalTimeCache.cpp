#include "engine/recovery/LocalTimeCache.h"

#include "platform/FileTime.h"

namespace {

constexpr std::uint64_t kTicksPerSecond = 10'000'000;
// A whole second from here on holds file times both below and past the
// largest the system converts: those go to the system one by one.
constexpr std::uint64_t kLastWholeSecond = 0x7FFF'FFFF'FFFF'FFFFULL / kTicksPerSecond;

}  // namespace

DateTime6 LocalDateTime(std::uint64_t fileTime) {
    platform::SystemTime t;
    if (!platform::FileTimeToLocalSystemTime(fileTime, t)) return {};
    return MakeDateTime6(t.year, t.month, t.day, t.hour, t.minute, t.second);
}

// The zone's offset is whole seconds, so the date and time to the second
// depend on the file time's whole seconds alone.
DateTime6 LocalTimeCache::convert(std::uint64_t fileTime) {
    const std::uint64_t second = fileTime / kTicksPerSecond;
    if (second >= kLastWholeSecond) return LocalDateTime(fileTime);
    Slot& slot = slots_[second % kSlots];
    if (slot.second != second) {
        slot.time = LocalDateTime(fileTime);
        slot.second = second;
    }
    return slot.time;
}
