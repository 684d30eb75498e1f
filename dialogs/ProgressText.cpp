/*
 * Turns progress counters, operation codes and device numbers into the figures and strings shown
 * to the user. The functions keep no state and don't call one another, so they can be used in any
 * order; a line's label comes from passing ClampedPercent's result to PercentText.
 */
#include "dialogs/ProgressText.h"

#include <cmath>
#include <cstdio>
#include <string_view>

namespace {

constexpr int kDeepScanCode = 6;
constexpr std::size_t kLongestMark = 7;

}  // namespace

float ClampedPercent(double done, double total) {
    const float p = static_cast<float>(done * 100.0 / total);
    // 0 / 0 gives NaN, which compares false with both limits and would otherwise be returned as it
    // is; 5 / 0 gives infinity, which the next test turns into 100.
    if (std::isnan(p) || p < 0.0f) return 0.0f;
    if (p > 100.0f) return 100.0f;
    return p;
}

std::string PercentText(float percent, int operationCode) {
    char text[32] = {};
    // Rounds, where a cast to int cuts off: 99.96 reads "100.0%" here while a bar set from it
    // stands at 99.
    std::snprintf(text, sizeof text, operationCode == kDeepScanCode ? "%.2f%s" : "%.1f%s", static_cast<double>(percent),
                  "%");
    return text;
}

const char* OperationName(int operationCode) {
    switch (operationCode) {
        case 1: return "Scanning file system";
        case 2: return "Recovering files";
        case 3: return "Building virtual file system";
        case 4: return "Reseting all variables";
        case 5: return "Releasing all variables";
        case 6: return "Scanning";
        case 7: return "Partition Recovering";
        case 8: return "Partition Copy";
        case 9: return "Disk Copy";
        default: return nullptr;
    }
}

std::string NextProgressMark(const std::string& mark) {
    // An empty mark passes as well, which is how the animation starts; a text with any other
    // character goes back to empty.
    const bool allMarks = mark.find_first_not_of('>') == std::string::npos;
    if (!allMarks || mark.size() >= kLongestMark) return "";
    return mark + ">";
}

std::string DoneOfTotalText(std::int64_t done, std::int64_t total) {
    return std::to_string(done) + "   /   " + std::to_string(total);
}

std::string RemainingTimeText(const std::string& estimate, std::uint64_t done, std::uint64_t total) {
    constexpr std::string_view kPrefix = "Time Remaining: ";
    if (estimate.empty() || total == 0 || done < total) return estimate;
    return (estimate.starts_with(kPrefix) ? std::string(kPrefix) : std::string()) + "0:0:0";
}

std::string DiskDeviceText(int disk) { return "Hard disk " + std::to_string(disk); }

std::string VolumeDeviceText(const char* volume) {
    if (volume == nullptr || volume[0] == '\0') return "";
    return std::string(1, volume[0]) + ":\\";
}
