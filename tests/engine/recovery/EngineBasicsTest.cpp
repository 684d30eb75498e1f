/*
 * Checks small parts of the engine without a disk or a window: the search filter, file system
 * names, progress texts, the worker start and the NTFS boot sector decoder. Most tests walk a
 * table of inputs with their expected results, and the helpers build filters and a boot sector in
 * memory. The progress texts and the injected thread start error live outside the tests, so those
 * tests set them and read the outcome in a fixed order.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "RecoveryTestSupport.h"
#include "engine/common/ProgressState.h"
#include "engine/common/WorkerStart.h"
#include "engine/recovery/FileRecovery.h"
#include "engine/recovery/NtfsBoot.h"
#include "engine/recovery/SearchFilter.h"

namespace {

// Slots fill from the last one backwards, so a single "jpg" lands in slot kFilterExtensionCount -
// 1 and is found only if the filter looks through to the end. The slot number is not checked, so
// the list must not hold more than kFilterExtensionCount entries.
SearchFilter ExtensionFilter(std::initializer_list<const char*> extensions) {
    SearchFilter filter;
    filter.byType = true;
    int slot = kFilterExtensionCount - 1;
    for (const char* text : extensions) std::strncpy(filter.extensions[slot--].data(), text, 5);
    return filter;
}

struct FilterCase {
    const char* what;
    SearchFilter filter;
    int attribute;
    const char* name;
    std::uint64_t size;
    DateTime6 created;
    bool passes;
};

// Both days belong to the range: a file of 31 December 2010 passes when the range starts and ends
// on that day, and fails when it ends on the 30th.
SearchFilter DatesFrom(int y1, int m1, int d1, int y2, int m2, int d2) {
    SearchFilter f;
    f.byTime = true;
    f.fromYear = y1, f.fromMonth = m1, f.fromDay = d1, f.toYear = y2, f.toMonth = m2, f.toDay = d2;
    return f;
}

SearchFilter SizeAndType(std::int64_t min, std::int64_t max) {
    SearchFilter f = ExtensionFilter({"jpg"});
    f.bySize = true;
    f.minSize = min;
    f.maxSize = max;
    return f;
}

TEST(SearchFilterTest, EveryEnabledTestAppliesToFilesOnly) {
    const DateTime6 day{2010, 12, 31, 23, 59, 0};
    SearchFilter all = SizeAndType(1024, 4096);
    all.byTime = true;
    // The range starts one day after the file's date, while 2000 bytes and "jpg" satisfy the other
    // two tests, so only the date can refuse this file.
    all.fromYear = 2011, all.fromMonth = 1, all.fromDay = 1, all.toYear = 2012, all.toMonth = 1, all.toDay = 1;
    const FilterCase cases[] = {
        {"whole extension, any case", ExtensionFilter({"jpg"}), kAttrFile, "a.JPG", 0, day, true},
        {"leading part of an extension", ExtensionFilter({"jpg"}), kAttrFile, "a.jp", 0, day, false},
        {"longer extension", ExtensionFilter({"jpg"}), kAttrFile, "a.jpeg", 0, day, false},
        {"no extension", ExtensionFilter({"jpg"}), kAttrFile, "README", 0, day, false},
        {"last dot counts", ExtensionFilter({"docx"}), kAttrFile, "report.final.docx", 0, day, true},
        {"an empty list tests nothing", ExtensionFilter({}), kAttrFile, "a.bin", 0, day, true},
        {"folders always pass", ExtensionFilter({"jpg"}), kAttrFolder, "Photos", 0, day, true},
        {"size below", SizeAndType(1024, 4096), kAttrFile, "a.jpg", 1023, day, false},
        {"size at both limits", SizeAndType(1024, 1024), kAttrFile, "a.jpg", 1024, day, true},
        {"size and type both apply", SizeAndType(1024, 4096), kAttrFile, "a.png", 2000, day, false},
        {"dates across a year end", DatesFrom(2010, 5, 20, 2011, 2, 10), kAttrFile, "a", 0, day, true},
        {"first day included", DatesFrom(2010, 12, 31, 2010, 12, 31), kAttrFile, "a", 0, day, true},
        {"day after the last", DatesFrom(2010, 12, 1, 2010, 12, 30), kAttrFile, "a", 0, day, false},
        {"time applies with size and type", all, kAttrFile, "a.jpg", 2000, day, false},
    };
    for (const FilterCase& c : cases) {
        // Both time pointers get the same date, so the result cannot depend on which one the
        // filter reads.
        const FilterSubject subject{c.attribute, c.name, c.size, &c.created, &c.created};
        EXPECT_EQ(PassesSearchFilter(c.filter, subject), c.passes) << c.what;
    }
}

TEST(FastScanNameTest, OnlyTheBareFatNameBecomesFat16) {
    const std::pair<const char*, const char*> cases[] = {
        {"FAT", "FAT16"}, {"fat", "FAT16"},   {"FAT32", "FAT32"}, {"FAT16", "FAT16"},
        {"NTFS", "NTFS"}, {"exFAT", "EXFAT"}, {"FATX", "FATX"},   {"", ""},
    };
    for (const auto& [reported, stored] : cases) EXPECT_EQ(FastScanFileSystemName(reported), stored) << reported;
}

TEST(TimeTextTest, ElapsedAndRemainingTexts) {
    // 3725 seconds are 1 hour, 2 minutes and 5 seconds; the parts are not padded with zeros.
    // Starting at 100 instead of 0 shows that the difference is formatted.
    FormatElapsedTime(100, 100 + 3725);
    EXPECT_EQ(g_strElapsedTime.get(), "1:2:5");

    // "Calculating..." for the first second and while nothing is done; then
    // the rest at the average rate so far.
    const struct {
        std::int64_t total, done, elapsed;
        const char* remaining;
    } cases[] = {
        {1000, 500, 0, "Calculating..."}, {1000, 0, 20, "Calculating..."},
        {1000, 500, 1, "0:0:1"},          {1000, 500, 20, "0:0:20"},
        {1000, 5, 20, "1:6:20"},          {1000, 1000, 20, "0:0:0"},
        {1000, 2000, 20, "0:0:2"},        {1LL << 40, 1LL << 39, 3600, "1:0:0"},
    };
    for (const auto& c : cases) {
        // With 5 of 1000 done in 20 seconds, the other 995 need 995 * 20 / 5 = 3980 seconds, which
        // is 1:6:20. The 1LL << 40 case needs totals wider than 32 bits.
        EstimateTimeRemaining(c.total, c.done, 100, 100 + c.elapsed);
        EXPECT_EQ(g_strRemaining.get(), c.remaining) << c.done << " after " << c.elapsed;
        EXPECT_EQ(g_strTimeRemaining.get(), std::string("Time Remaining: ") + c.remaining);
    }
}

TEST(WorkerStartTest, FailedStartReportsOnceAndClearsBusyFlag) {
    const struct {
        platform::Win32Error error;
        const char* text;
    } cases[] = {
        {platform::kErrorNotEnoughMemory,
         "Not enough storage is available to process this command.Please close some programs to get more memory "
         "and try again.'"},
        {platform::kErrorCommitmentLimit,
         "The paging file is too small for this operation to complete.Please change the virtual memory size.'"},
        {5, "Error happened,error code :5"},
    };
    for (const auto& c : cases) {
        recoverytest::BoxRecorder boxes;
        // The flag starts raised, as it is while a worker runs. When no thread starts, no worker
        // can lower it, so StartWorker has to.
        std::atomic<bool> busy{true};
        platform::FailThreadStartsForTest(c.error);
        const bool started = StartWorker([] {}, &busy);
        // Reset before the first check, because a failing ASSERT leaves the test at once and would
        // leave the error set for later thread starts.
        platform::FailThreadStartsForTest(platform::kErrorSuccess);
        EXPECT_FALSE(started);
        EXPECT_FALSE(busy.load());
        // Must hold before boxes()[0] is read. The recorder is new for each case, so boxes from
        // earlier cases are not counted.
        ASSERT_EQ(boxes.boxes().size(), 1u);
        EXPECT_EQ(boxes.boxes()[0].text, c.text);
        EXPECT_EQ(boxes.boxes()[0].caption, "Error!");
    }
}

// Writes just the fields the tests need, little-endian numbers at their NTFS offsets: total
// sectors at 40, the MFT's first cluster at 48. The rest stays zero, including the last two bytes,
// so the accepted cases pass without a 0x55AA end mark.
std::vector<std::uint8_t> BootSector(std::uint16_t bytesPerSector, std::uint8_t sectorsPerCluster,
                                     std::uint8_t recordCode) {
    std::vector<std::uint8_t> sector(512);
    std::memcpy(&sector[3], "NTFS    ", 8);
    platform::putLeN(sector, 11, 2, bytesPerSector);
    sector[13] = sectorsPerCluster;
    platform::putLeN(sector, 40, 8, 100000);
    platform::putLeN(sector, 48, 8, 4);
    sector[64] = recordCode;
    return sector;
}

// The record code is a signed byte. A positive one counts clusters: 1 * 8 * 512 = 4096 bytes. A
// negative one is a power of two in bytes: 0xF6 is -10, so 2^10 = 1024, whatever the cluster size.
TEST(NtfsBootTest, RecordSizeAndAcceptance) {
    const struct {
        std::uint16_t bps;
        std::uint8_t spc;
        std::uint8_t code;
        int result;
        std::uint32_t recordSize;
    } cases[] = {
        {512, 8, 0xF6, 0, 1024}, {512, 8, 0x01, 0, 4096}, {520, 8, 0xF6, -1, 1024}, {0, 8, 0xF6, -1, 1024},
        {384, 1, 0x01, -1, 384}, {512, 0, 0xF6, -1, 0},   {512, 128, 0x08, -1, 0},  {4096, 1, 0xF4, 0, 4096},
    };
    for (const auto& c : cases) {
        NtfsBootFields fields;
        // The plus turns the byte into an int, so a failure prints a number and not a character.
        EXPECT_EQ(DecodeNtfsBootFields(BootSector(c.bps, c.spc, c.code), fields), c.result) << c.bps << " " << +c.code;
        // A 0 in the table means the size is not compared. The 520 and 384 cases are refused yet
        // still compared, so the decoder must store the record size even when it returns -1.
        if (c.recordSize != 0) {
            EXPECT_EQ(fields.fileRecordSize, c.recordSize) << c.bps;
        }
    }
    // 0xF8 sectors per cluster: 2^8 of them, clusters of 128 KiB.
    NtfsBootFields large;
    EXPECT_EQ(DecodeNtfsBootFields(BootSector(512, 0xF8, 0xF6), large), 0);
    EXPECT_EQ(large.sectorsPerCluster, 256u);
    // 256 * 512 = 131072 does not fit in 16 bits, so the cluster size needs a wider type.
    EXPECT_EQ(large.clusterBytes(), 131072u);
}

}  // namespace
