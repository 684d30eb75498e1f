// The Search command's choice of row and the preview's plan, without a
// window: what a row is shown as, where its copy goes and what is deleted.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/PreviewPlan.h"
#include "app/PreviewTempFile.h"
#include "app/SearchRows.h"
#include "tests/support/TempPath.h"

namespace {

namespace fs = std::filesystem;

std::optional<int> Search(const std::vector<std::string>& names, int start, const char* text) {
    return FindNameRow(static_cast<int>(names.size()), start, text, [&](int row) -> std::optional<std::string> {
        if (names[static_cast<std::size_t>(row)] == "-") return std::nullopt;  // the grey row
        return names[static_cast<std::size_t>(row)];
    });
}

TEST(SearchRowsTest, FindsBySubstringFromTheStartAndWraps) {
    const std::vector<std::string> names = {"holiday_photo.jpg", "notes.txt", "photo2.JPG", "readme.txt"};
    const struct {
        int start;
        const char* text;
        std::optional<int> row;
    } cases[] = {
        {0, "PHOTO", 0}, {1, "photo", 2},    {3, "photo", 0},  {3, "readme", 3}, {2, ".txt", 3},           {0, "", 0},
        {2, "", 2},      {0, "missing", {}}, {-1, "notes", 1}, {9, "notes", 1},  {0, "holiday photo", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(Search(names, c.start, c.text), c.row) << c.start << " " << c.text;
}

TEST(SearchRowsTest, NextSearchStartsBelowTheMatchAndWrapsAfterTheLastRow) {
    EXPECT_EQ(NextSearchStart(4, 0), 1);
    EXPECT_EQ(NextSearchStart(4, 2), 3);  // the last row is still searched
    EXPECT_EQ(NextSearchStart(4, 3), 0);
    // Clicking Search again walks every match in turn.
    const std::vector<std::string> names = {"a1", "b", "a2", "a3"};
    int start = 0;
    std::vector<int> found;
    for (int click = 0; click < 4; ++click) {
        const int row = *Search(names, start, "a");
        found.push_back(row);
        start = NextSearchStart(4, row);
    }
    EXPECT_EQ(found, (std::vector<int>{0, 2, 3, 0}));
}

TEST(SearchRowsTest, EmptyListAndTheGreyRowFindNothing) {
    EXPECT_EQ(Search({}, 0, ""), std::nullopt);
    EXPECT_EQ(Search({"-"}, 0, ""), std::nullopt);
}

TEST(PreviewPlanTest, TypeAndWholeSizeDecideWhatIsShown) {
    constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
    const struct {
        const char* type;
        std::uint64_t size;
        PreviewKind kind;
    } cases[] = {
        {"jpg", 3145727, PreviewKind::Picture},
        {"jpg", 3145728, PreviewKind::TooBig},
        {"JPG", 100, PreviewKind::Picture},
        {"Png", 100, PreviewKind::Picture},
        {"tif", 0, PreviewKind::Picture},
        {"jpeg", 100, PreviewKind::Text},
        {"txt", 15359, PreviewKind::Text},
        {"txt", 15360, PreviewKind::TooBig},
        {"", 10, PreviewKind::Text},
        {"jpg", 5 * kGiB + 1000, PreviewKind::TooBig},
        {"txt", 4 * kGiB + 10, PreviewKind::TooBig},
    };
    for (const auto& c : cases) EXPECT_EQ(PreviewKindOf(c.type, c.size), c.kind) << c.type << " " << c.size;
}

TEST(PreviewPlanTest, EveryModeWithAnExtractionAndNoOther) {
    for (const char* fs : {"FAT32", "FAT16", "FAT", "NTFS"}) {
        EXPECT_TRUE(CanPreview("korvane", fs)) << fs;
        EXPECT_TRUE(CanPreview("lost partition recovery", fs)) << fs;
    }
    EXPECT_TRUE(CanPreview("deep volume recovery", ""));
    EXPECT_TRUE(CanPreview("deep disk recovery", "NTFS"));
    EXPECT_FALSE(CanPreview("korvane", "ntfs"));
    EXPECT_FALSE(CanPreview("korvane", ""));
    EXPECT_FALSE(CanPreview("", "NTFS"));
    EXPECT_FALSE(ExtractForPreview("", "NTFS", "unused", 0, 1));
}

class PreviewTempFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = testsupport::uniqueTempPath(std::string("velmaris-preview-") +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }
    static void Write(const fs::path& path, const char* text) { std::ofstream(path, std::ios::binary) << text; }
    fs::path folder_;
};

TEST_F(PreviewTempFileTest, NameIsCleanedAndStaysInTheFolder) {
    PreviewTempFile preview;
    for (const char* name : {"..\\..\\evil.txt", "../up.jpg", "C:\\Windows\\x.txt", "..", "a:b.txt"}) {
        const fs::path path = preview.Prepare(folder_.string(), name);
        EXPECT_EQ(path.parent_path(), folder_) << name;
        EXPECT_NE(path.filename().string(), "..") << name;
    }
}

TEST_F(PreviewTempFileTest, NeverReplacesAFileItDidNotWrite) {
    Write(folder_ / "desktop.ini", "the user's");
    Write(folder_ / "desktop (2).ini", "also the user's");
    {
        PreviewTempFile preview;
        const fs::path path = preview.Prepare(folder_.string(), "desktop.ini");
        EXPECT_EQ(path, folder_ / "desktop (3).ini");
        Write(path, "extracted");
    }
    EXPECT_TRUE(fs::exists(folder_ / "desktop.ini"));
    EXPECT_TRUE(fs::exists(folder_ / "desktop (2).ini"));
    EXPECT_FALSE(fs::exists(folder_ / "desktop (3).ini")) << "the copy outlived the preview";
}

TEST_F(PreviewTempFileTest, NextPreviewAndDiscardDeleteOnlyTheCopy) {
    PreviewTempFile preview;
    const fs::path first = preview.Prepare(folder_.string(), "one.jpg");
    Write(first, "1");
    const fs::path second = preview.Prepare(folder_.string(), "two.txt");
    EXPECT_FALSE(fs::exists(first));
    EXPECT_EQ(second, folder_ / "two.txt");
    Write(second, "2");
    preview.Discard();
    EXPECT_FALSE(fs::exists(second));
    EXPECT_TRUE(preview.path().empty());
    // A preview that wrote nothing (too big) leaves nothing to delete.
    Write(folder_ / "kept.txt", "k");
    preview.Discard();
    EXPECT_TRUE(fs::exists(folder_ / "kept.txt"));
}

}  // namespace
