// What the Disk Range dialog's reset and "OK" of the "Set search filter"
// dialog leave in the search-filter settings.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "dialogs/SearchFilterSettings.h"
#include "engine/recovery/SearchFilter.h"

namespace {

// Copies the stored extensions out in slot order. The length is bounded by the slot size, so an
// entry that fills its slot without a terminator is not read past its end.
std::vector<std::string> Entries() {
    std::vector<std::string> entries;
    for (const auto& entry : g_szFilterExt) entries.emplace_back(entry, strnlen(entry, kFilterExtensionChars));
    return entries;
}

// The form as the dialog opens after the Disk Range defaults.
SearchFilterForm OpenedForm() {
    SearchFilterForm form;
    form.extensionList = DefaultExtensionListText();
    form.timeKind = "Created time";
    form.from = form.to = {2026, 12, 13};
    return form;
}

class SearchFilterSettingsTest : public ::testing::Test {
protected:
    // The settings are globals that outlive a test, so every test starts from the defaults again.
    void SetUp() override { ResetSearchFilterDefaults(); }
};

TEST_F(SearchFilterSettingsTest, DefaultsFillTheListFromTheLastEntryDown) {
    // Two size settings are made non-default first, so that the zeros expected below can only come
    // from the reset.
    g_bFilterBySize = 1;
    g_nFilterMaxSize = 5;
    ResetSearchFilterDefaults();
    const std::vector<std::string> entries = Entries();
    EXPECT_EQ(entries[19], "jpg");
    EXPECT_EQ(entries[18], "png");
    EXPECT_EQ(entries[1], "txt");
    EXPECT_EQ(entries[0], "exe");
    EXPECT_EQ(g_bFilterByType, 1);
    EXPECT_EQ(g_bFilterBySize, 0);
    EXPECT_EQ(g_nFilterMaxSize, 0);
}

// The dialog lists sixteen types where the defaults fill twenty slots. Storing must therefore also
// empty slots 0 to 3, which held defaults such as "exe" and "txt".
TEST_F(SearchFilterSettingsTest, ConfirmingAsOpenedKeepsTheSixteenListedTypes) {
    ASSERT_EQ(StoreSearchFilter(OpenedForm()), FilterFormVerdict::Stored);
    const std::vector<std::string> entries = Entries();
    EXPECT_EQ(entries[19], "jpg");
    EXPECT_EQ(entries[4], "rar");
    for (int i = 0; i < 4; ++i) EXPECT_EQ(entries[i], "") << i;
    EXPECT_EQ(g_bFilterByType, 1);
    EXPECT_EQ(g_bFilterBySize, 0);
    EXPECT_EQ(g_bFilterByTime, 0);
    EXPECT_EQ(g_nFilterTimeKind, 0);
    EXPECT_EQ(g_nFilterFromYear, 2026);
    EXPECT_EQ(g_nFilterToDay, 13);
}

TEST_F(SearchFilterSettingsTest, LinesAreStoredAsTypedCutToFiveCharacters) {
    SearchFilterForm form = OpenedForm();
    std::string list;
    // Appended piece by piece: mingw's g++ 12 sees a false overlap in
    // "x" + std::to_string(i).
    for (int i = 0; i < 25; ++i) list.append("x").append(std::to_string(i)).append("\r\n");
    form.extensionList = "longerext\r\n.jpg\r\n png\r\n\r\n" + list;
    ASSERT_EQ(StoreSearchFilter(form), FilterFormVerdict::Stored);
    const std::vector<std::string> entries = Entries();
    EXPECT_EQ(entries[19], "longe");
    EXPECT_EQ(entries[18], ".jpg");
    EXPECT_EQ(entries[17], " png");
    EXPECT_EQ(entries[16], "");
    EXPECT_EQ(entries[15], "x0");
    EXPECT_EQ(entries[0], "x15") << "only the first 20 lines count";

    form.extensionList = "gif\r\n";
    form.searchAllFiles = true;
    ASSERT_EQ(StoreSearchFilter(form), FilterFormVerdict::Stored);
    EXPECT_EQ(g_bFilterByType, 0);
    EXPECT_EQ(Entries()[19], "gif") << "the list is stored even when all files are searched";
    EXPECT_EQ(Entries()[18], "") << "a closing line break ends in an empty line";
}

// Sizes are typed in kilobytes but expected in bytes; for a refused form min and max are not
// compared.
struct SizeCase {
    const char* what;
    bool bySize;
    const char* lower;
    const char* upper;
    FilterFormVerdict verdict;
    std::int64_t min;
    std::int64_t max;
};

TEST_F(SearchFilterSettingsTest, SizesAreKilobyteTextsInOrder) {
    constexpr auto ok = FilterFormVerdict::Stored;
    // The largest whole number of kilobytes that fits a signed 64-bit byte count, 2^63 - 1024. A
    // larger entry is capped here instead of overflowing.
    constexpr std::int64_t kMaxBytes = std::numeric_limits<std::int64_t>::max() / 1024 * 1024;
    // The smaller bound becomes the minimum whichever box it was typed in: 5 and 2 give 2 * 1024 =
    // 2048 and 5 * 1024 = 5120. An empty upper or lower box is tried as well as text that is not a
    // number.
    const SizeCase cases[] = {
        {"an upper bound only", true, "100", "", ok, 0, 102400},
        {"bounds the wrong way round", true, "5", "2", ok, 2048, 5120},
        {"letters while the size test is on", true, "12abc", "20", FilterFormVerdict::BadSizeFormat, 0, 0},
        {"letters while it is off: the leading digits", false, "12abc", "20", ok, 12288, 20480},
        {"both zero", true, "0", "0", FilterFormVerdict::ZeroSize, 0, 0},
        {"past 4 GB", true, "0", "8388608", ok, 0, 8589934592},
        {"past what 64 bits hold", true, "1", "99999999999999999999", ok, 1024, kMaxBytes},
    };
    for (const SizeCase& c : cases) {
        ResetSearchFilterDefaults();
        // 77 is no multiple of 1024, so no stored kilobyte text could produce it; finding it
        // afterwards shows the minimum was left alone.
        g_nFilterMinSize = 77;
        SearchFilterForm form = OpenedForm();
        form.bySize = c.bySize;
        form.lowerKb = c.lower;
        form.upperKb = c.upper;
        // A list unlike the defaults reveals whether a refused form stored its types before the
        // sizes were checked.
        form.extensionList = "zzz";
        EXPECT_EQ(StoreSearchFilter(form), c.verdict) << c.what;
        if (c.verdict != ok) {
            EXPECT_EQ(g_nFilterMinSize, 77) << c.what << ": a refused form changes nothing";
            EXPECT_EQ(Entries()[19], "jpg") << c.what;
            continue;
        }
        EXPECT_EQ(g_nFilterMinSize, c.min) << c.what;
        EXPECT_EQ(g_nFilterMaxSize, c.max) << c.what;
        EXPECT_EQ(g_bFilterBySize, c.bySize ? 1 : 0) << c.what;
    }
}

// The dates swap as a unit or not at all. 2010-5-20 to 2011-1-1 stays as entered although its
// month and day go down, because the year decides first.
TEST_F(SearchFilterSettingsTest, DatesAreOrderedAsWholeDates) {
    struct DateCase {
        FilterDate from, to, first, last;
    };
    const DateCase cases[] = {
        {{2010, 5, 20}, {2009, 1, 1}, {2009, 1, 1}, {2010, 5, 20}},
        {{2010, 5, 20}, {2010, 3, 1}, {2010, 3, 1}, {2010, 5, 20}},
        {{2010, 5, 20}, {2010, 5, 19}, {2010, 5, 19}, {2010, 5, 20}},
        {{2010, 5, 20}, {2011, 1, 1}, {2010, 5, 20}, {2011, 1, 1}},
    };
    for (const DateCase& c : cases) {
        SearchFilterForm form = OpenedForm();
        form.byTime = true;
        form.timeKind = "Modified time";
        form.from = c.from;
        form.to = c.to;
        ASSERT_EQ(StoreSearchFilter(form), FilterFormVerdict::Stored);
        EXPECT_EQ(g_bFilterByTime, 1);
        EXPECT_EQ(g_nFilterTimeKind, 1);
        // Packing a date into one number compares all three parts at once: 2010-5-20 becomes
        // 20100520.
        EXPECT_EQ(g_nFilterFromYear * 10000 + g_nFilterFromMonth * 100 + g_nFilterFromDay,
                  c.first.year * 10000 + c.first.month * 100 + c.first.day);
        EXPECT_EQ(g_nFilterToYear * 10000 + g_nFilterToMonth * 100 + g_nFilterToDay,
                  c.last.year * 10000 + c.last.month * 100 + c.last.day);
    }
    SearchFilterForm other = OpenedForm();
    // A time kind that matches neither known text is stored as -1 and the form is still accepted.
    other.timeKind = "";
    ASSERT_EQ(StoreSearchFilter(other), FilterFormVerdict::Stored);
    EXPECT_EQ(g_nFilterTimeKind, -1);
}

}  // namespace
