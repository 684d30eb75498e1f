// The local times an MFT scan gives its entries. Turning a file time into
// local time consults the system's zone rules every time, and a record holds
// three times; files written together share them to the second, so the scan
// remembers the last few it turned.
#pragma once

#include <array>
#include <cstdint>

#include "engine/recovery/ResultNodes.h"

// The local date and time of a FILETIME, to the second; all zeros when it
// has none.
DateTime6 LocalDateTime(std::uint64_t fileTime);

class LocalTimeCache {
public:
    // What LocalDateTime(fileTime) gives.
    DateTime6 convert(std::uint64_t fileTime);

private:
    static constexpr std::size_t kSlots = 8;
    static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};
    struct Slot {
        std::uint64_t second = kEmpty;
        DateTime6 time{};
    };
    std::array<Slot, kSlots> slots_{};
};
