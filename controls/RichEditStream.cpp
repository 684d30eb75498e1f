#include "controls/RichEditStream.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

constexpr std::string_view kRichTextPrefix = "{\\rtf";

char Lower(std::uint8_t c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); }

}  // namespace

bool StartsAsRichText(std::span<const std::uint8_t> bytes) {
    if (bytes.size() <= kRichTextPrefix.size()) return false;
    for (std::size_t i = 0; i < kRichTextPrefix.size(); ++i) {
        if (Lower(bytes[i]) != kRichTextPrefix[i]) return false;
    }
    return true;
}

long TakeStreamChunk(RichEditStreamCookie& cookie, std::uint8_t* buffer, long wanted) {
    const auto size = static_cast<std::int64_t>(cookie.source.size());
    if (cookie.position < 0 || wanted <= 0 || cookie.position >= size) return 0;
    const std::int64_t count = std::min<std::int64_t>(wanted, size - cookie.position);
    std::memcpy(buffer, cookie.source.data() + cookie.position, static_cast<std::size_t>(count));
    cookie.position += count;
    return static_cast<long>(count);
}
