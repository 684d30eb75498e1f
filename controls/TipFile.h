// Reading the tips file of the tip dialog: one tip a line, comment lines
// (starting with a blank, tab, line feed or ';') skipped, wrapping to the start.
#pragma once

#include <istream>
#include <optional>
#include <string>

constexpr int kTipLineChars = 1000;

struct TipFields {
    std::string tip;
    std::string header;
    std::string footer;
    int helpId = 0;
};

// Splits a tip line at its tabs: tip, header, footer, help topic number.
// Missing fields keep the defaults (the given header, an empty footer, topic 0).
TipFields ParseTipLine(const std::string& line, const std::string& defaultHeader);

// The next tip line from the stream's position, going back to its start once at
// the end. A file holding no tip at all gives nothing instead of reading forever.
std::optional<std::string> ReadNextTipLine(std::istream& in);
