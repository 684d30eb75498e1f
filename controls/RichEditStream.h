// The rich-edit control's stream-in from memory, without a window: which
// bytes each call of the stream callback hands over, and whether a text goes
// in as rich text.
#pragma once

#include <cstdint>
#include <span>

// A source counts as rich text when it begins with "{\rtf" in any letter
// case; one of five bytes or fewer never does.
bool StartsAsRichText(std::span<const std::uint8_t> bytes);

// What the control has taken of a source so far.
struct RichEditStreamCookie {
    std::span<const std::uint8_t> source;
    std::int64_t position = 0;  // negative: the transfer is stopped
};

// Copies the next bytes, at most `wanted`, into `buffer`; the count moved.
// 0 ends the transfer.
long TakeStreamChunk(RichEditStreamCookie& cookie, std::uint8_t* buffer, long wanted);
