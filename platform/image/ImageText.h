// Case folding of the names the image backend compares (drive letters,
// device paths): ASCII only, as the names are.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace platform::image {

inline char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

inline std::string lowered(std::string_view text) {
    std::string out(text);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace platform::image
