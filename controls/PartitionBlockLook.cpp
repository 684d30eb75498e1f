#include "controls/PartitionBlockLook.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

namespace {

constexpr std::uint32_t Rgb(int r, int g, int b) {
    return static_cast<std::uint32_t>(r) | (static_cast<std::uint32_t>(g) << 8) | (static_cast<std::uint32_t>(b) << 16);
}

bool BeginsWithNoCase(std::string_view text, std::string_view literal) {
    if (text.size() < literal.size()) return false;
    for (std::size_t i = 0; i < literal.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(text[i])) != literal[i]) return false;
    }
    return true;
}

// The part of the bar in use, as a fraction; 0 when nothing is used.
double UsedFraction(std::uint64_t used, std::uint64_t capacity) {
    if (used == 0) return 0.0;
    if (capacity == 0 || used >= capacity) return 1.0;
    return static_cast<float>(static_cast<double>(used) / static_cast<double>(capacity));
}

}  // namespace

UsedBarColours UsedBarColoursFor(std::string_view fs) {
    if (BeginsWithNoCase(fs, "FAT32")) return {Rgb(155, 225, 151), Rgb(55, 173, 49), Rgb(55, 173, 49), true};
    if (BeginsWithNoCase(fs, "NTFS")) return {Rgb(138, 230, 227), Rgb(27, 124, 122), Rgb(27, 124, 122), true};
    if (BeginsWithNoCase(fs, "FAT")) return {Rgb(253, 250, 146), Rgb(245, 241, 115), Rgb(245, 241, 115), true};
    if (BeginsWithNoCase(fs, "EXT2") || BeginsWithNoCase(fs, "EXT3"))
        return {Rgb(227, 176, 227), Rgb(245, 241, 115), Rgb(225, 225, 225), true};
    return {Rgb(245, 245, 245), 0, Rgb(225, 225, 225), false};
}

BoxRect UsedBarFill(const BoxRect& bar, std::uint64_t used, std::uint64_t capacity) {
    double w = bar.Width() * UsedFraction(used, capacity);
    if (w >= bar.right) w = bar.right - 2;
    w = std::max(w, 0.0);
    BoxRect fill{bar.left + 2, bar.top + 2, bar.left + 2 + static_cast<int>(std::trunc(w)), bar.bottom - 2};
    if (fill.Width() <= 0) fill.right = fill.left + 3;
    if (fill.Width() > bar.Width() - 4) fill = {bar.left + 2, bar.top + 2, bar.right - 2, bar.bottom - 2};
    return fill;
}

std::string BlockTitle(std::string_view name, std::string_view fileSystem) {
    std::string title(name);
    if (!fileSystem.empty()) title.append(" (").append(fileSystem).append(")");
    return title;
}
