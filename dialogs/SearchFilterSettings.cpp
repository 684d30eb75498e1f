/*
 * Fills the shared search filter settings, either with the defaults or from what the user entered
 * in the dialog. StoreSearchFilter makes all its checks before its first write, so a rejected form
 * leaves the earlier filter whole. Both ways of filling empty the extension table first and then
 * store line by line, from the last entry down.
 */
#include "dialogs/SearchFilterSettings.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/recovery/SearchFilter.h"

namespace {

constexpr const char* kDefaultExtensions[kFilterExtensionCount] = {"jpg",  "png", "bmp", "gif",  "mp3", "mp4",  "wma",
                                                                   "flv",  "wav", "doc", "docx", "xls", "xlsx", "ppt",
                                                                   "pptx", "zip", "rar", "cdr",  "txt", "exe"};
// The dialog's own list leaves out flv, cdr, txt and exe.
constexpr const char* kListedExtensions[] = {"jpg", "png",  "bmp", "gif",  "mp3", "mp4",  "wma", "wav",
                                             "doc", "docx", "xls", "xlsx", "ppt", "pptx", "zip", "rar"};

// StoreExtension writes only the entries it has lines for, so without this the rest would keep
// extensions of an earlier, longer list.
void EmptyExtensions() {
    for (auto& entry : g_szFilterExt) std::memset(entry, 0, kFilterExtensionChars);
}

// Line i of the list goes into entry 19 - i.
void StoreExtension(int line, std::string_view text) {
    // With 20 entries, the first default "jpg" lands in entry 19 and the last, "exe", in entry 0.
    char* entry = g_szFilterExt[kFilterExtensionCount - 1 - line];
    // Longer text is cut without notice. The terminator goes right after it, so
    // kFilterExtensionStored must stay below kFilterExtensionChars.
    const std::size_t stored = std::min(text.size(), kFilterExtensionStored);
    std::memcpy(entry, text.data(), stored);
    entry[stored] = 0;
}

// Gives at least one line: an empty text is one empty line, and a closing "\r\n" adds an empty
// one. The views point into the caller's text, which must outlive them.
std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (true) {
        const std::size_t end = text.find("\r\n");
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos) return lines;
        text.remove_prefix(end + 2);
    }
}

// True for an empty text, so a size box left blank passes and counts as 0.
bool AllDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Leading digits in KB, as bytes; the largest byte count that fits when the
// number is too large for one.
std::int64_t KbTextToBytes(std::string_view text) {
    constexpr std::int64_t kMaxKb = std::numeric_limits<std::int64_t>::max() / kBytesPerKb;
    std::int64_t kb = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        // Tested before multiplying, so kb can't overflow. Were the limit 100, then 10 followed by
        // a 5 would stop here, as 10 > (100 - 5) / 10 = 9.
        if (kb > (kMaxKb - (c - '0')) / 10) return kMaxKb * kBytesPerKb;
        kb = kb * 10 + (c - '0');
    }
    return kb * kBytesPerKb;
}

int TimeKindOf(std::string_view text) {
    if (text == "Created time") return 0;
    if (text == "Modified time") return 1;
    return -1;
}

// The year decides first, then the month, then the day: 31 December 2020 is before 1 January 2021.
// Equal dates are not before each other.
bool Before(const FilterDate& a, const FilterDate& b) {
    return std::tie(a.year, a.month, a.day) < std::tie(b.year, b.month, b.day);
}

}  // namespace

void ResetSearchFilterDefaults() {
    g_bFilterByType = 1;
    g_bFilterBySize = 0;
    g_nFilterMinSize = 0;
    g_nFilterMaxSize = 0;
    g_bFilterByTime = 0;
    g_nFilterTimeKind = 0;
    g_nFilterFromYear = g_nFilterFromMonth = g_nFilterFromDay = 0;
    g_nFilterToYear = g_nFilterToMonth = g_nFilterToDay = 0;
    EmptyExtensions();
    for (int i = 0; i < kFilterExtensionCount; ++i) StoreExtension(i, kDefaultExtensions[i]);
}

std::string DefaultExtensionListText() {
    std::string text;
    for (const char* extension : kListedExtensions) {
        if (!text.empty()) text += "\r\n";
        text += extension;
    }
    return text;
}

FilterFormVerdict StoreSearchFilter(const SearchFilterForm& form) {
    // The format counts only when filtering by size; otherwise the boxes are still read and
    // stored, "12ab" as 12 KB.
    if (form.bySize && !(AllDigits(form.lowerKb) && AllDigits(form.upperKb))) return FilterFormVerdict::BadSizeFormat;
    std::int64_t lower = KbTextToBytes(form.lowerKb);
    std::int64_t upper = KbTextToBytes(form.upperKb);
    // Limits entered the wrong way round are accepted: 500 and 100 become 100 to 500.
    if (lower > upper) std::swap(lower, upper);
    if (form.bySize && lower == 0 && upper == 0) return FilterFormVerdict::ZeroSize;

    g_nFilterMinSize = lower;
    g_nFilterMaxSize = upper;
    g_nFilterTimeKind = TimeKindOf(form.timeKind);
    const bool reversed = Before(form.to, form.from);
    const FilterDate& first = reversed ? form.to : form.from;
    const FilterDate& last = reversed ? form.from : form.to;
    g_nFilterFromYear = first.year, g_nFilterFromMonth = first.month, g_nFilterFromDay = first.day;
    g_nFilterToYear = last.year, g_nFilterToMonth = last.month, g_nFilterToDay = last.day;
    g_bFilterBySize = form.bySize ? 1 : 0;
    g_bFilterByTime = form.byTime ? 1 : 0;
    g_bFilterByType = form.searchAllFiles ? 0 : 1;

    EmptyExtensions();
    const std::vector<std::string_view> lines = SplitLines(form.extensionList);
    // Lines past the twentieth are dropped. Three lines fill entries 19, 18 and 17 and leave the
    // others empty.
    const int stored = static_cast<int>(std::min<std::size_t>(lines.size(), kFilterExtensionCount));
    for (int i = 0; i < stored; ++i) StoreExtension(i, lines[static_cast<std::size_t>(i)]);
    return FilterFormVerdict::Stored;
}
