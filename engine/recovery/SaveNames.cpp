/*
 * Turns names from outside into names that can be written in one folder, and keeps two outputs of
 * a save from sharing one. The work is done on UTF-16 units and the results leave as UTF-8.
 * Cleaning replaces, prefixes, cuts and trims in that order; numbering and claiming then build on
 * the cleaned name. What the claims share is a set of folder and case-folded name.
 */
#include "engine/recovery/SaveNames.h"

#include <algorithm>
#include <array>

#include "platform/Files.h"
#include "platform/Utf.h"

namespace {

using platform::IsHighSurrogate;
using platform::IsLowSurrogate;
using platform::Utf16ToUtf8;
using platform::Utf8ToUtf16;

bool IsForbidden(char16_t unit) {
    if (unit < 0x20 || unit == 0x7F) return true;
    return std::u16string_view(u"\\/:*?\"<>|").find(unit) != std::u16string_view::npos;
}

// Folds by fixed distances in ASCII, Latin-1 (0xD7 is the multiplication sign, not a letter),
// Greek and Cyrillic: 0x410 becomes 0x430, while 0x401 lies in the row that moves by 0x50 and
// becomes 0x451. Other units stay as they are.
char16_t FoldUnit(char16_t unit) {
    if (unit >= u'A' && unit <= u'Z') return unit + 0x20;
    if (unit >= 0xC0 && unit <= 0xDE && unit != 0xD7) return unit + 0x20;
    if (unit >= 0x391 && unit <= 0x3A9) return unit + 0x20;
    if (unit >= 0x410 && unit <= 0x42F) return unit + 0x20;
    if (unit >= 0x400 && unit <= 0x40F) return unit + 0x50;
    return unit;
}

bool IsDeviceName(std::u16string_view name) {
    // The name counts up to its first dot, less trailing blanks, so "CON .tar.gz" is tested as
    // "con".
    std::u16string base(name.substr(0, name.find(u'.')));
    while (!base.empty() && base.back() == u' ') base.pop_back();
    for (char16_t& unit : base) unit = FoldUnit(unit);
    static constexpr std::array<std::u16string_view, 6> kPlain = {u"con", u"prn",    u"aux",
                                                                  u"nul", u"conin$", u"conout$"};
    if (std::find(kPlain.begin(), kPlain.end(), base) != kPlain.end()) return true;
    if (base.size() != 4 || !(base.starts_with(u"com") || base.starts_with(u"lpt"))) return false;
    const char16_t digit = base[3];
    // 0xB9, 0xB2 and 0xB3 are the superscript digits 1, 2 and 3, which Windows reserves after COM
    // and LPT too.
    return (digit >= u'0' && digit <= u'9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
}

// The units of a whole number of characters, at most `units` long and
// `bytes` in UTF-8.
std::size_t FittingUnits(std::u16string_view text, std::size_t units, std::size_t bytes) {
    std::size_t used = 0, utf8 = 0;
    while (used < text.size()) {
        // A surrogate pair is taken or left as one step of two units and four bytes, so a cut
        // never splits it.
        const bool pair = IsHighSurrogate(text[used]) && used + 1 < text.size() && IsLowSurrogate(text[used + 1]);
        const std::size_t width = pair ? 2 : 1;
        const char16_t unit = text[used];
        const std::size_t size = pair ? 4 : unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
        if (used + width > units || utf8 + size > bytes) break;
        used += width;
        utf8 += size;
    }
    return used;
}

// Cuts `name` to the limits, keeping a short extension whole.
std::u16string CutToLimit(std::u16string name, std::size_t reserve) {
    // Capping the reserve keeps the limit at 1 or more and the subtraction from wrapping.
    const std::size_t limit = kMaxNameUnits - std::min(reserve, kMaxNameUnits - 1);
    if (FittingUnits(name, limit, limit) == name.size()) return name;
    const std::size_t dot = name.rfind(u'.');
    // The 16 units include the dot. A dot in first place starts no extension, so ".profile" is all
    // stem.
    const bool keepExtension = dot != std::u16string::npos && dot > 0 && name.size() - dot <= 16;
    const std::u16string extension = keepExtension ? name.substr(dot) : std::u16string();
    const std::u16string stem = keepExtension ? name.substr(0, dot) : name;
    const std::size_t room = limit - extension.size();
    return stem.substr(0, FittingUnits(stem, room, room)) + extension;
}

std::string FoldName(std::string_view name) {
    std::u16string units = Utf8ToUtf16(name);
    for (char16_t& unit : units) unit = FoldUnit(unit);
    return Utf16ToUtf8(units);
}

}  // namespace


std::string CleanFileName(std::u16string_view name) {
    std::u16string clean(name);
    for (char16_t& unit : clean)
        if (IsForbidden(unit)) unit = u'_';
    // Done before the cut, so that the added unit is counted against the limit.
    if (IsDeviceName(clean)) clean.insert(0, u"_");
    // Trimmed after the cut: a cut can end the name in a dot or a blank again,
    // which Windows would silently drop.
    clean = CutToLimit(std::move(clean), 0);
    while (!clean.empty() && (clean.back() == u'.' || clean.back() == u' ')) clean.pop_back();
    // Names made only of dots and blanks have been trimmed to nothing by now.
    if (clean.empty()) clean = u"_";
    return Utf16ToUtf8(clean);
}

std::string CleanAnsiFileName(std::string_view ansiName) { return CleanFileName(platform::AnsiToUtf16(ansiName)); }

std::string NumberedName(std::string_view name, unsigned number) {
    const std::u16string suffix = Utf8ToUtf16(" (" + std::to_string(number) + ")");
    // Room for the suffix is set aside first: for " (2)" the name is cut to 251, so an ASCII name
    // ends at 255 at most.
    std::u16string units = CutToLimit(Utf8ToUtf16(name), suffix.size());
    const std::size_t dot = units.rfind(u'.');
    // "report.txt" becomes "report (2).txt", but ".profile" becomes ".profile (2)".
    const std::size_t at = dot == std::u16string::npos || dot == 0 ? units.size() : dot;
    units.insert(at, suffix);
    return Utf16ToUtf8(units);
}

std::string OutputNames::claim(const std::string& folder, const std::string& cleanName) {
    std::string name = cleanName;
    // The insert both tests and records the name. The zero between folder and name keeps "a" +
    // "bc" apart from "ab" + "c". Each try numbers cleanName afresh, giving "a (3)" and not "a (2)
    // (3)".
    for (unsigned number = 2; !used_.insert(folder + '\0' + FoldName(name)).second; ++number)
        name = NumberedName(cleanName, number);
    return name;
}

void OutputNames::reserve(const std::string& folder, const std::string& name) {
    used_.insert(folder + '\0' + FoldName(name));
}

std::string PreviewFilePath(std::string_view folder, std::string_view ansiName) {
    std::string path = platform::AnsiToUtf8(folder);
    if (!path.empty() && path.back() != platform::kPathSeparator && path.back() != '/')
        path += platform::kPathSeparator;
    return path + CleanAnsiFileName(ansiName);
}
