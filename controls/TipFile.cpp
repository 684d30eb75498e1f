/*
 * Turns a stream of tip lines into the fields of one tip. The reader returns the next usable line
 * and leaves the stream just after it, so the stream's position is the only record of which tip
 * comes next; the parser then cuts that line at its tabs.
 */
#include "controls/TipFile.h"

#include <cstdlib>

namespace {

bool IsCommentLine(const std::string& line) {
    if (line.empty()) return true;
    const char c = line.front();
    return c == ' ' || c == '\t' || c == '\n' || c == ';';
}

std::optional<std::string> NextTipToEnd(std::istream& in) {
    std::string line;
    while (std::getline(in, line)) {
        // The part beyond the limit is dropped, not read as another tip.
        if (line.size() > static_cast<size_t>(kTipLineChars)) line.resize(kTipLineChars);
        if (!IsCommentLine(line)) return line;
    }
    return std::nullopt;
}

}  // namespace

TipFields ParseTipLine(const std::string& line, const std::string& defaultHeader) {
    TipFields fields;
    fields.header = defaultHeader;
    std::string parts[4];
    int count = 0;
    size_t start = 0;
    while (count < 4) {
        const size_t tab = line.find('\t', start);
        parts[count++] = line.substr(start, tab == std::string::npos ? std::string::npos : tab - start);
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    fields.tip = parts[0];
    // An empty header field keeps the default only when a footer field follows.
    if (count > 1 && !(parts[1].empty() && count > 2)) fields.header = parts[1];
    if (count > 2) fields.footer = parts[2];
    if (count > 3) fields.helpId = std::atoi(parts[3].c_str());
    return fields;
}

std::optional<std::string> ReadNextTipLine(std::istream& in) {
    if (auto tip = NextTipToEnd(in)) return tip;
    // Reading to the end leaves failbit set, and seekg does nothing on a failed stream, so the
    // state is cleared first.
    in.clear();
    in.seekg(0);
    if (!in) return std::nullopt;
    return NextTipToEnd(in);
}
