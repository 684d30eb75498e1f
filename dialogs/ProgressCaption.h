// The texts the progress dialogs build from the shared progress counters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The caption's fixed beginning for an operation code ("Releasing all
// variables ...( " for 5).
const char* CaptionPrefix(int code);
// The percentage a counter stands for; a total of 0 counts as nothing done
// instead of dividing by it.
std::int64_t ProgressPercent(std::uint64_t counter, std::uint64_t total);
// The caption for a moment of the work: "Releasing all variables ...( 40 % ) - 40/100",
// or the prefix and "99 % )" once the counter has reached the total.
std::string ProgressCaption(int code, std::uint64_t counter, std::uint64_t total);
// The banner title for an operation code; `device` fills the titles of the
// scans (codes 1, 3 and 6).
std::string BannerTitle(int code, const std::string& device);

// True when the current file of a recovery is the cluster-chain notice
// (its first 30 characters, in any case) rather than a file name.
bool IsClusterLinkNotice(const std::string& currentFile);
// The cluster-chain notice one step on, spelling out ",please wait" a letter
// at a time and wrapping; any text that is not one of its steps restarts it.
std::string NextClusterLinkText(const std::string& shown);
