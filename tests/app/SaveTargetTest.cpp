// The folder Save Files writes into and the save worker it picks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "app/SaveTarget.h"
#include "engine/recovery/ResultTreeControl.h"
#include "platform/Files.h"
#include "platform/System.h"
#include "tests/support/TempPath.h"

namespace {

namespace fs = std::filesystem;

platform::SystemTime Time(std::uint16_t year, std::uint16_t month, std::uint16_t day, std::uint16_t hour,
                          std::uint16_t minute, std::uint16_t second, std::uint16_t milliseconds) {
    platform::SystemTime t;
    t.year = year;
    t.month = month;
    t.day = day;
    t.hour = hour;
    t.minute = minute;
    t.second = second;
    t.milliseconds = milliseconds;
    return t;
}

TEST(RecoveredFolderName, EveryFieldIsZeroPadded) {
    struct Case {
        platform::SystemTime time;
        const char* name;
    };
    const Case cases[] = {
        {Time(2011, 3, 2, 9, 5, 7, 42), "RecoveredFiles(20110302090507042)"},
        // Unpadded these two would both read 20111111111111.
        {Time(2011, 1, 11, 1, 11, 1, 11), "RecoveredFiles(20110111011101011)"},
        {Time(2011, 11, 1, 11, 1, 11, 1), "RecoveredFiles(20111101110111001)"},
        {Time(2026, 12, 31, 23, 59, 59, 999), "RecoveredFiles(20261231235959999)"},
        {Time(2000, 1, 1, 0, 0, 0, 0), "RecoveredFiles(20000101000000000)"},
    };
    for (const Case& c : cases) EXPECT_EQ(RecoveredFolderName(c.time), c.name);
}

class RecoveredFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = testsupport::uniqueTempPath(std::string("velmaris-save-target-") +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path root_;
    const platform::SystemTime time_ = Time(2011, 3, 2, 9, 5, 7, 42);
};

TEST_F(RecoveredFolderTest, EachSaveGetsAFreshFolderEvenAtTheSameTime) {
    const std::string base = (root_ / "RecoveredFiles(20110302090507042)").string();
    const std::string separator(1, platform::kPathSeparator);
    // A file already holds the third name: it is passed over, never written into.
    std::ofstream(base + "_3") << "kept";

    const RecoveredFolder first = CreateRecoveredFolder(root_.string(), time_);
    const RecoveredFolder second = CreateRecoveredFolder(root_.string() + separator, time_);
    const RecoveredFolder third = CreateRecoveredFolder(root_.string(), time_);
    ASSERT_TRUE(first.made && second.made && third.made);
    EXPECT_EQ(first.path, base + separator);
    EXPECT_EQ(second.path, base + "_2" + separator);
    EXPECT_EQ(third.path, base + "_4" + separator);
    for (const RecoveredFolder* folder : {&first, &second, &third}) {
        EXPECT_TRUE(fs::is_directory(folder->path));
        EXPECT_TRUE(fs::is_empty(folder->path));
    }
    std::ifstream kept(base + "_3");
    std::string text;
    kept >> text;
    EXPECT_EQ(text, "kept");
}

// Folders named in any letters, as the folder browser gives them (UTF-16,
// here UTF-8): one ending in a letter whose second byte in code page 932 is
// the backslash's (表, 能, ソ), one holding letters the ANSI code page lacks
// (ĉ; Cyrillic beside CJK). The new folder is made inside each, never beside
// it. Run once more on code page 932 (app_scan_tests_code_page_932).
TEST_F(RecoveredFolderTest, AFolderOfAnyLettersTakesTheNewFolderInside) {
#if defined(_WIN32)
    if (const char* page = std::getenv("VELMARIS_TEST_CODE_PAGE")) {
        ASSERT_EQ(::GetACP(), static_cast<UINT>(std::atoi(page)));
        // What an ANSI text of such a folder ended in.
        EXPECT_EQ(platform::Utf16ToAnsi(u"\u8868").back(), '\\');
    }
#endif
    const std::string separator(1, platform::kPathSeparator);
    const std::string name = RecoveredFolderName(time_);
    for (const std::u8string letters : {u8"\u8868", u8"\u80FD", u8"\u30BD", u8"\u0109", u8"\u0416\u30BD\u8868"}) {
        const fs::path chosen = root_ / fs::path(letters);
        fs::create_directories(chosen);
        const std::u8string text = chosen.u8string();
        const std::string folder(text.begin(), text.end());
        SCOPED_TRACE(folder);
        const RecoveredFolder made = CreateRecoveredFolder(folder, time_);
        ASSERT_TRUE(made.made) << made.error;
        EXPECT_EQ(made.path, folder + separator + name + separator);
        EXPECT_TRUE(fs::is_directory(chosen / name));
    }
    // Nothing beside them.
    std::size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(root_)) entries += entry.is_directory() ? 1 : 100;
    EXPECT_EQ(entries, 5u);
}

TEST_F(RecoveredFolderTest, AFolderThatCannotBeMadeIsReportedWithItsError) {
    const RecoveredFolder missing = CreateRecoveredFolder((root_ / "missing").string(), time_);
    EXPECT_FALSE(missing.made);
    EXPECT_EQ(missing.error, platform::kErrorPathNotFound);

    platform::DenyCreationForTest(root_.string());
    const RecoveredFolder denied = CreateRecoveredFolder(root_.string(), time_);
    platform::DenyCreationForTest("");
    EXPECT_FALSE(denied.made);
    EXPECT_EQ(denied.error, platform::kErrorAccessDenied);
    EXPECT_TRUE(fs::is_empty(root_));
}

TEST_F(RecoveredFolderTest, FreeBytesComeFromTheHostFileSystem) {
    std::uint64_t free = 0;
    ASSERT_TRUE(platform::GetFolderFreeBytes(root_.string(), free));
    const fs::space_info space = fs::space(root_);
    // Other writers on the machine move the figure a little between the calls,
    // either way: the bounds allow for that.
    constexpr std::uint64_t kDrift = 64ull * 1024 * 1024;
    EXPECT_NEAR(static_cast<double>(free), static_cast<double>(space.free), static_cast<double>(kDrift));
    EXPECT_GE(free + kDrift, space.available);
    EXPECT_FALSE(platform::GetFolderFreeBytes((root_ / "missing").string(), free));
}

TEST(ChooseSaveStarter, ModeAndFileSystemPickTheWorker) {
    struct Case {
        std::string_view mode;
        const char* fileSystem;
        SaveStarter starter;
    };
    const Case cases[] = {
        {kModeFastScan, "FAT32", &CFileRecovery::StartSaveFat32FilesFastScan},
        {kModeFastScan, "FAT16", &CFileRecovery::StartSaveFat16FilesFastScan},
        {kModeFastScan, "FAT", &CFileRecovery::StartSaveFat16FilesFastScan},
        {kModeFastScan, "NTFS", &CFileRecovery::StartSaveNtfsFilesFastScan},
        {kModeFullScan, "FAT32", &CFileRecovery::StartSaveFat32FilesFullScan},
        {kModeFullScan, "FAT16", &CFileRecovery::StartSaveFat16FilesFullScan},
        {kModeFullScan, "FAT", &CFileRecovery::StartSaveFat16FilesFullScan},
        {kModeFullScan, "NTFS", &CFileRecovery::StartSaveNtfsFilesFullScan},
        {kModeDeepVolume, "", &CFileRecovery::StartSaveCarvedFiles},
        {kModeDeepVolume, "NTFS", &CFileRecovery::StartSaveCarvedFiles},
        {kModeDeepDisk, "", &CFileRecovery::StartSaveCarvedFiles},
        // Compared exactly: no worker for a name or mode it does not know.
        {kModeFastScan, "ntfs", nullptr},
        {kModeFastScan, "", nullptr},
        {kModeFullScan, "EXFAT", nullptr},
        {"Korvane", "NTFS", nullptr},
        {"", "FAT32", nullptr},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(ChooseSaveStarter(c.mode, c.fileSystem) == c.starter) << c.mode << " / " << c.fileSystem;
}

}  // namespace
