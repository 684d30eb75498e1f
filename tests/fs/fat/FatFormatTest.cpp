// Formatting FAT16 and FAT32 file systems and writing volume labels, checked
// natively by fsck.fat, minfo, fatlabel and an mcopy round trip, and by the
// library's own check everywhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "FatMaintTestSupport.h"
#include "format/fat/FatBootSector.h"
#include "format/fat/FatDirEntry.h"
#include "fs/FsErrorLog.h"
#include "fs/fat/FatEngine.h"
#include "fs/fat/FatLibFormat.h"
#include "tests/support/PowerCut.h"

namespace {

using namespace fat;
using fatmainttest::runTool;
using fatmainttest::TempFolder;
using fatmainttest::WritableDisk;

// start and sectors count units of sector_size bytes, not of 512, and expected_cluster is in
// sectors per cluster, the unit the boot sector stores.
struct FormatCase {
    const char* type;
    std::uint64_t sectors;
    int sector_size;
    int requested;  // sectors per cluster, 1 to let the format choose
    std::uint64_t start;
    std::int64_t expected_cluster;
    const char* label;
};

std::ostream& operator<<(std::ostream& out, const FormatCase& c) {
    return out << c.type << " " << c.sectors << "x" << c.sector_size << " cluster " << c.requested << " at " << c.start;
}

// The flush test takes entry 3 by index, so a new case belongs at the end. The expected clusters
// follow from FAT16's limit of 65524 clusters: 1000000 sectors in clusters of 8 would make about
// 125000, so the first case needs 16, which makes about 62500. In the same way 80000 sectors need
// clusters of 2.
const FormatCase kFormats[] = {
    {"FAT16", 1000000, 512, 1, 0, 16, "VELMARIS"}, {"FAT16", 262144, 512, 4, 2048, 4, "SIXTEEN"},
    {"fat", 80000, 4096, 1, 0, 2, "BIGSECTOR"},    {"FAT32", 131072, 512, 1, 0, 1, "SMALL32"},
    {"FAT32", 4194304, 512, 1, 0, 4, "TWO GIB"},   {"FAT32", 131072, 512, 1, 63, 1, "OFFSET"},
    {"FAT32", 262144, 2048, 1, 0, 1, "MIDSECTOR"}, {"FAT32", 262144, 4096, 2, 8, 2, "FOURK"},
};

// The file system's bytes as a file of their own, for tools that take no
// offset; the image itself when the file system starts it.
std::string sliceOf(const std::string& image, std::uint64_t offset, std::uint64_t bytes, const std::string& out) {
    // At offset 0 nothing is copied and the returned path is the image itself, so what a tool then
    // writes goes into the image and not into a copy.
    if (offset == 0) return image;
    std::ifstream in(image, std::ios::binary);
    std::ofstream slice(out, std::ios::binary | std::ios::trunc);
    in.seekg(static_cast<std::streamoff>(offset));
    std::vector<char> buffer(1 << 20);
    while (bytes > 0) {
        // The last piece is whatever is left below 1 MiB. A volume of 262144 sectors of 512 bytes
        // goes over in 128 rounds. The count falls by n without asking how much was read, so the
        // caller must name a range that lies wholly inside the image.
        const auto n = static_cast<std::streamsize>(std::min<std::uint64_t>(bytes, buffer.size()));
        in.read(buffer.data(), n);
        slice.write(buffer.data(), n);
        bytes -= static_cast<std::uint64_t>(n);
    }
    return out;
}

// The request keeps pointers to the disk's device and handle, so the disk has to outlive it.
FatFormatRequest requestFor(WritableDisk& disk, const FormatCase& c) {
    FatFormatRequest request;
    request.device = &disk.device;
    request.handle = &disk.handle;
    // The offset is in bytes while start, length and end are in sectors: start 2048 with 512-byte
    // sectors gives 1048576.
    request.offset = c.start * static_cast<std::uint64_t>(c.sector_size);
    request.cluster_size = c.requested;
    request.label = c.label;
    request.start = c.start;
    request.length = c.sectors;
    // The end is the last sector of the volume, not the one after it: start 2048 and 262144
    // sectors end at 264191.
    request.end = c.start + c.sectors - 1;
    request.type_name = c.type;
    return request;
}

class FatFormats : public testing::TestWithParam<FormatCase> {};

TEST_P(FatFormats, FormattedVolumeIsCleanHoldsFilesAndCarriesItsLabel) {
    const FormatCase c = GetParam();
    TempFolder folder;
    const std::string image = folder.file("disk.img");
    const std::uint64_t ss = static_cast<std::uint64_t>(c.sector_size);
    // The image runs 16 sectors past the volume, so the volume's length and the device's length
    // differ and a mix-up of the two can show.
    fatmainttest::makeSparseFile(image, (c.start + c.sectors + 16) * ss);
    {
        // The block ends the disk object before the image is read again by its path and handed to
        // the tools.
        WritableDisk disk(image, c.sector_size);
        FatFormatRequest request = requestFor(disk, c);
        std::atomic<int> stage{0};
        std::atomic<std::uint64_t> progress{0};
        request.stage = &stage;
        request.progress = &progress;
        fslog::ClearErrorLog();
        powercut::DiskHistory history;
        {
            const powercut::DiskJournal journal;
            ASSERT_EQ(CFatEngine().Format(request), FatError::None) << fslog::ErrorLogText();
            // The history is copied out while the journal still exists; the checks below need it
            // after the journal has gone.
            history = journal.history(0);
        }
        EXPECT_EQ(stage.load(), 30);
        // The boot sector that makes the file system live is written once,
        // last, when all it names is on the medium, and is on it before the
        // format says it is done.
        const auto isBoot = [&](const writesweep::Write& w) { return w.offset == c.start * ss; };
        ASSERT_FALSE(history.writes.empty());
        EXPECT_TRUE(isBoot(history.writes.back()));
        EXPECT_EQ(std::count_if(history.writes.begin(), history.writes.end(), isBoot), 1);
        EXPECT_TRUE(powercut::FlushedBetween(history, std::not_fn(isBoot), isBoot));
        EXPECT_TRUE(powercut::FlushedAtEnd(history));
        // Starting at -1 shows that the 1 expected below was set by the check and did not stand
        // there before.
        int result = -1;
        EXPECT_EQ(
            CFatEngine().CheckFileSystem(disk.handle, c.start, c.sectors, disk.device.length, c.sector_size, &result),
            FatError::None)
            << fslog::ErrorLogText();
        EXPECT_EQ(result, 1);
    }
    // 512 bytes are enough for larger sectors too, because the boot sector's fields and its
    // signature lie in the first 512 bytes. The place to read from still depends on the case's own
    // sector size.
    std::vector<std::uint8_t> sector(512);
    std::ifstream(image, std::ios::binary)
        .seekg(static_cast<std::streamoff>(c.start * ss))
        .read(reinterpret_cast<char*>(sector.data()), 512);
    const auto boot = decodeBootSector(sector);
    ASSERT_TRUE(boot);
    EXPECT_EQ(boot->sectorsPerCluster, c.expected_cluster);
    EXPECT_EQ(boot->hiddenSectors, c.start);
    EXPECT_EQ(boot->media, 0xF8);
    // The field is padded with spaces, so only five characters are compared: that is the length of
    // the shortest label in the table, FOURK, and no padding gets into the comparison.
    EXPECT_EQ(std::string(boot->extended.volumeLabel.begin(), boot->extended.volumeLabel.end()).substr(0, 5),
              std::string(c.label).substr(0, 5));
    // The 16-bit count ends at 65535, so a volume of 80000 sectors has to use the 32-bit field and
    // leave the other zero. FAT32 uses the 32-bit field at any size.
    if (boot->hasFat32Extension() || c.sectors > 65535) {
        EXPECT_EQ(boot->totalSectors16, 0);
        EXPECT_EQ(boot->totalSectors32, c.sectors);
    } else {
        EXPECT_EQ(boot->totalSectors16, c.sectors);
    }

    // The checks above have already run on every platform. The ones below dereference what runTool
    // returns without testing it, so they must not be reached where the tools are missing.
    if (!fatmainttest::toolsAvailable()) GTEST_SKIP() << "the Linux tools do not run here";
    const std::string fs = sliceOf(image, c.start * ss, c.sectors * ss, folder.file("fs.img"));
    const auto fsck = runTool("fsck.fat -n '" + fs + "'");
    EXPECT_EQ(fsck->status, 0) << fsck->output;
    const auto info = runTool("minfo -i '" + fs + "'");
    EXPECT_NE(info->output.find("cluster size: " + std::to_string(c.expected_cluster) + " sectors"), std::string::npos)
        << info->output;
    EXPECT_NE(info->output.find("sector size: " + std::to_string(c.sector_size) + " bytes"), std::string::npos);
    const auto label = runTool("fatlabel '" + fs + "'");
    EXPECT_EQ(label->output, std::string(c.label) + "\n");

    const std::string data = folder.file("DATA.BIN");
    {
        std::ofstream out(data, std::ios::binary);
        // i * 7 alone would repeat every 256 bytes; i / 251 shifts the pattern, so byte 0 is 0 and
        // byte 256 is 1, and swapped clusters show in the comparison. The largest cluster in the
        // table is 8192 bytes, so the file takes at least 37 clusters and its chain in the FAT is
        // really followed.
        for (int i = 0; i < 300000; ++i) out.put(static_cast<char>(i * 7 + i / 251));
    }
    ASSERT_EQ(runTool("mmd -i '" + fs + "' ::/SUB && mcopy -i '" + fs + "' '" + data + "' ::/SUB/DATA.BIN")->status, 0);
    const std::string back = folder.file("BACK.BIN");
    ASSERT_EQ(runTool("mcopy -i '" + fs + "' ::/SUB/DATA.BIN '" + back + "'")->status, 0);
    EXPECT_EQ(fatmainttest::fileText(back), fatmainttest::fileText(data));
    // The second check looks at the tables after mtools has allocated clusters and a folder in
    // them, not just as the format left them.
    const auto after = runTool("fsck.fat -n '" + fs + "'");
    EXPECT_EQ(after->status, 0) << after->output;
}

INSTANTIATE_TEST_SUITE_P(Cases, FatFormats, testing::ValuesIn(kFormats));

// A flush the disk does not confirm fails the format and says so: the boot
// sector is never written unless all it names was confirmed (flushes 0 and 1
// come before it, the tables' and the boot sector's own; flush 2 after it).
TEST(FatFormatFlushes, AFlushTheDiskDoesNotConfirmFailsTheFormat) {
    // This case starts at sector 0 with 512-byte sectors, which is why the boot sector can be read
    // below from the start of the image.
    const FormatCase c = kFormats[3];
    for (const int failing : {0, 1, 2}) {
        TempFolder folder;
        const std::string image = folder.file("disk.img");
        fatmainttest::makeSparseFile(image, (c.sectors + 16) * 512);
        WritableDisk disk(image, 512);
        int flushes = 0;
        // Only the flush whose number equals failing is refused, and later ones succeed again, so
        // a format that went on after the failure would not be stopped by a second one. The lambda
        // refers to locals of this round and must be removed before the round ends.
        platform::InjectDeviceFlushFaultsForTest(
            [&] { return flushes++ == failing ? platform::kErrorIoDevice : platform::kErrorSuccess; });
        fslog::ClearErrorLog();
        EXPECT_EQ(CFatEngine().Format(requestFor(disk, c)), FatError::WriteFailed) << "flush " << failing;
        platform::InjectDeviceFlushFaultsForTest(nullptr);
        EXPECT_NE(fslog::ErrorLogText().find("did not confirm"), std::string::npos) << fslog::ErrorLogText();
        std::vector<std::uint8_t> sector(512);
        std::ifstream(image, std::ios::binary).read(reinterpret_cast<char*>(sector.data()), 512);
        const auto boot = decodeBootSector(sector);
        // The image starts as zeros, so a signature can only come from the format. With flush 2
        // failing the boot sector is already written, and the format must still answer
        // WriteFailed.
        EXPECT_EQ(boot && boot->hasEndSignature(), failing == 2) << "flush " << failing;
    }
}

}  // namespace
