// The texts the progress dialogs build from the shared progress counters.
#pragma once

#include <cstdint>
#include <string>

// The caption's fixed beginning for an operation code ("Releasing all
// variables ...( " for 5).
const char* CaptionPrefix(int code);
// The percentage a counter stands for; a total of 0 counts as nothing done
// instead of dividing by it.
std::int64_t ProgressPercent(std::uint64_t counter, std::uint64_t total);
// The caption for a moment of the work: "Releasing all variables ...( 40 % ) - 40/100",
// or the prefix and "99 % )" once the counter has reached the total.
std::string ProgressCaption(int code, std::uint64_t counter, std::uint64_t total);
