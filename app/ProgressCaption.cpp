/*
 * Builds a progress caption from an operation code and two counters: a fixed prefix, then a
 * percentage worked out on its own.
 */
#include "app/ProgressCaption.h"

const char* CaptionPrefix(int code) {
    switch (code) {
    case 1: return "Scanning file system ...( ";
    case 2: return "Recovering files ...( ";
    case 3: return "Building virtual file system ...( ";
    case 4: return "Reseting all variables ...( ";
    case 5: return "Releasing all variables ...( ";
    case 6: return "Deep Scanning ...( ";
    case 7: return "Partition Recovering ...( ";
    case 8: return "Partition Copying ...( ";
    case 9: return "Disk Copying ...( ";
    case 10: return "Tree nodes checking ...";
    default: return "";
    }
}

std::int64_t ProgressPercent(std::uint64_t counter, std::uint64_t total) {
    if (total == 0) return 0;
    // Dividing as doubles avoids the overflow that counter * 100 could meet in 64 bits; the cast
    // drops the fraction, so 2 of 3 gives 66.
    return static_cast<std::int64_t>(static_cast<double>(counter) / static_cast<double>(total) * 100.0);
}

std::string ProgressCaption(int code, std::uint64_t counter, std::uint64_t total) {
    const std::int64_t percent = ProgressPercent(counter, total);
    std::string caption = CaptionPrefix(code);
    // A counter past its total lands here too, so no caption shows 100 or more.
    if (percent >= 100) return caption + "99 % )";
    return caption + std::to_string(percent) + " % ) - " + std::to_string(counter) + "/" + std::to_string(total);
}
