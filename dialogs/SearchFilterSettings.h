// The search-filter settings as the two dialogs write them, without a window:
// the defaults that the Disk Range dialog puts back each time it opens, and
// what "OK" of the "Set search filter" dialog stores.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dialogs/FilterUnits.h"

// The dialog stores at most this many characters of one extension line.
inline constexpr std::size_t kFilterExtensionStored = 5;

// Type test on with the twenty default extensions, size and time tests off,
// every limit and date 0.
void ResetSearchFilterDefaults();

// The sixteen lines the extension list shows when the dialog opens.
std::string DefaultExtensionListText();


// What the "Set search filter" dialog holds when the user presses OK.
struct SearchFilterForm {
    bool searchAllFiles = false;  // "Search all files ( Not recommended )"
    std::string extensionList;    // one extension per line, lines split by CR LF
    bool bySize = false;          // "File size"
    std::string lowerKb;
    std::string upperKb;
    bool byTime = false;   // "Time"
    std::string timeKind;  // "Created time" or "Modified time"
    FilterDate from;
    FilterDate to;
};

enum class FilterFormVerdict {
    Stored,
    BadSizeFormat,  // "Invalid file size format."
    ZeroSize,       // "Size of the file can not be zero."
};

// Checks the form and, only when it passes, stores all of it in the settings:
// a refused form changes nothing. Sizes are KB texts taken as 64-bit byte
// counts (in ascending order, the largest that fits when too large); the two
// dates are put in order as whole dates; each line of the list gives one
// entry, the first line the last entry, cut to its first five characters.
FilterFormVerdict StoreSearchFilter(const SearchFilterForm& form);
