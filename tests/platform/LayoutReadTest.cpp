// Layouts of real images as the drive-layout calls report them, checked
// against sfdisk --json and sgdisk -p.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "PlatformTestData.h"
#include "platform/Device.h"

namespace platform {
namespace {

using testing::ScopedImages;
using testing::ToolPartition;

// Tells the extended partition from data partitions by the tool's hexadecimal type text: 5 and f
// are the container types, and f is accepted in either case.
bool isContainerText(const std::string& type) { return type == "5" || type == "f" || type == "F"; }

// Parses the text as hexadecimal, so "83" becomes 0x83. Text that is no number makes stoul throw,
// which fails the test.
std::uint8_t mbrType(const std::string& text) { return static_cast<std::uint8_t>(std::stoul(text, nullptr, 16)); }

// Translates sgdisk's four-digit type codes to the GUIDs stored on disk. An image with a type not
// listed here needs a new row, because the lookup uses at(), which throws on an unknown code.
const std::map<std::string, Guid>& gptTypes() {
    static const std::map<std::string, Guid> types = {
        {"EF00", kPartitionSystemGuid},
        {"0C01", kPartitionMsftReservedGuid},
        {"0700", kPartitionBasicDataGuid},
        {"8300", *parseGuid("0FC63DAF-8483-4772-8E79-3D69D8477DE4")},
    };
    return types;
}

// The caller must hold a ScopedImages while this runs, since disk 0 is whatever that object has
// set up. Failures use EXPECT because a function that returns a value cannot contain ASSERT.
DriveLayoutInformationEx layoutOfDisk0() {
    DriveLayoutInformationEx layout;
    const auto disk = OpenDevice(physicalDriveName(0), kGenericRead);
    EXPECT_TRUE(disk.valid()) << GetLastError();
    EXPECT_TRUE(DiskGetDriveLayoutEx(disk, layout)) << GetLastError();
    // Cut to the reported count, so that loops over PartitionEntry visit reported entries and not
    // spare room.
    layout.PartitionEntry.resize(layout.PartitionCount);
    return layout;
}

// Walks the entries in groups of four: the first group is sector 0, each later one an EBR.
// Containers are checked for their links, while data partitions are collected in order and then
// compared with the tool's list one by one.
void expectMbrLayout(const std::string& name) {
    const ScopedImages images(testing::dataPath(name + ".img"));
    const auto layout = layoutOfDisk0();
    ASSERT_EQ(layout.PartitionStyle, kPartitionStyleMbr);
    ASSERT_EQ(layout.PartitionCount % 4, 0u);

    std::vector<ToolPartition> tool, toolContainers;
    // The tool lists the extended partition among the others, but the layout gives it no number,
    // so it is kept apart to let the data partitions line up by index.
    for (const auto& p : testing::toolPartitions(name)) (isContainerText(p.type) ? toolContainers : tool).push_back(p);

    std::vector<PartitionInformationEx> data;
    // nextEbr is the EBR that the coming group describes. Within a group the logical partition
    // comes before the link, so it is checked against the current EBR before the link moves
    // nextEbr on.
    std::uint64_t extendedStart = 0, nextEbr = 0;
    std::size_t ebrs = 0;
    for (std::size_t i = 0; i < layout.PartitionEntry.size(); ++i) {
        const auto& e = layout.PartitionEntry[i];
        const std::uint64_t start = e.StartingOffset / 512;
        // An unused slot stays in the list to keep the groups at four entries, but carries no
        // offset and no number.
        if (e.Mbr.PartitionType == 0) {
            EXPECT_EQ(e.StartingOffset, 0u);
            EXPECT_EQ(e.PartitionNumber, 0u);
            continue;
        }
        if (isContainerPartition(e.Mbr.PartitionType)) {
            EXPECT_EQ(e.PartitionNumber, 0u);
            ++ebrs;
            if (i < 4) {
                extendedStart = nextEbr = start;
            } else {
                // With an extended partition at sector 10240, for instance, a link to the EBR at
                // 16384 must hold 6144.
                EXPECT_EQ(e.Mbr.HiddenSectors, start - extendedStart) << "a link counts from the extended start";
                nextEbr = start;
            }
            continue;
        }
        data.push_back(e);
        // The entry has just been appended, so the size is its one-based number: numbering runs
        // over data partitions and skips empty slots and containers.
        EXPECT_EQ(e.PartitionNumber, data.size()) << "entry " << i;
        if (i < 4) {
            EXPECT_EQ(e.Mbr.HiddenSectors, start);
        } else {
            EXPECT_EQ(start - e.Mbr.HiddenSectors, nextEbr) << "a logical partition counts from its EBR";
        }
    }
    // Must stop the test on a mismatch, because the loop below indexes both lists with the same k.
    ASSERT_EQ(data.size(), tool.size());
    for (std::size_t k = 0; k < tool.size(); ++k) {
        EXPECT_EQ(data[k].StartingOffset, tool[k].start * 512) << name << " partition " << k + 1;
        EXPECT_EQ(data[k].PartitionLength, tool[k].sectors * 512) << name << " partition " << k + 1;
        EXPECT_EQ(data[k].Mbr.PartitionType, mbrType(tool[k].type));
        EXPECT_EQ(data[k].Mbr.RecognizedPartition, isRecognizedPartition(mbrType(tool[k].type)));
    }
    if (!toolContainers.empty()) {
        EXPECT_EQ(extendedStart, toolContainers[0].start);
    }
    // The extended entry leads to the first EBR, each link to one more; an
    // EBR whose own entry is empty keeps its group.
    EXPECT_EQ(layout.PartitionCount, 4u * (1 + ebrs)) << "one group of four per EBR";
}

class MbrLayout : public ::testing::TestWithParam<const char*> {};

TEST_P(MbrLayout, EntriesMatchSfdiskInWindowsOrder) { expectMbrLayout(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Images, MbrLayout,
                         ::testing::Values("mbr-win", "mbr-p1e2", "mbr-sfdisk", "mbr-first-deleted", "ldm-simple"),
                         [](const auto& info) {
                             // Test names may not contain a hyphen, so "mbr-p1e2" becomes
                             // "mbr_p1e2".
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

class GptLayout : public ::testing::TestWithParam<const char*> {};

// Unlike MBR there are no groups or containers here: entry k is the tool's partition k and has
// number k + 1.
TEST_P(GptLayout, EntriesMatchSgdisk) {
    const std::string name = GetParam();
    const ScopedImages images(testing::dataPath(name + ".img"));
    const auto layout = layoutOfDisk0();
    ASSERT_EQ(layout.PartitionStyle, kPartitionStyleGpt);
    const auto tool = testing::toolPartitions(name);
    ASSERT_EQ(layout.PartitionCount, tool.size());
    for (std::size_t k = 0; k < tool.size(); ++k) {
        const auto& e = layout.PartitionEntry[k];
        EXPECT_EQ(e.PartitionStyle, kPartitionStyleGpt);
        EXPECT_EQ(e.PartitionNumber, k + 1);
        EXPECT_EQ(e.StartingOffset, tool[k].start * 512);
        EXPECT_EQ(e.PartitionLength, tool[k].sectors * 512);
        EXPECT_EQ(e.Gpt.PartitionType, gptTypes().at(tool[k].type)) << tool[k].type;
        EXPECT_FALSE(e.Gpt.PartitionId.isNull());
    }
    EXPECT_EQ(layout.Gpt.MaxPartitionCount, 128u);
    EXPECT_GT(layout.Gpt.UsableLength, 0u);
}

INSTANTIATE_TEST_SUITE_P(Images, GptLayout, ::testing::Values("gpt-3p", "gpt-sgdisk"), [](const auto& info) {
    std::string name = info.param;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
});

// A plain TEST belongs to the suite GptLayout, while the parameterised ones run as
// Images/GptLayout, so sharing the name does not mix the two kinds.
TEST(GptLayout, DiskIdAndNamesComeFromTheHeaderAndEntries) {
    const ScopedImages images(testing::dataPath("gpt-sgdisk.img"));
    const auto layout = layoutOfDisk0();
    EXPECT_EQ(guidText(layout.Gpt.DiskId), "6E0D5A7C-1B2F-4C3D-8E9F-A0B1C2D3E4F5");
    const auto& name = layout.PartitionEntry[2].Gpt.Name;
    // Building the string from the pointer stops at the first zero, so the unused tail of the name
    // field does not take part in the comparison.
    EXPECT_EQ(std::u16string(name.data()), u"Basic data partition");
}

TEST(OlderLayoutCall, ReportsMbrDisksAndRefusesGptDisks) {
    // The semicolon separates two images: the first becomes disk 0, the second disk 1.
    const ScopedImages images(testing::dataPath("mbr-win.img") + ";" + testing::dataPath("gpt-3p.img"));
    DriveLayoutInformation basic;
    const auto mbr = OpenDevice(physicalDriveName(0), kGenericRead);
    ASSERT_TRUE(DiskGetDriveLayout(mbr, basic));
    DriveLayoutInformationEx ex;
    ASSERT_TRUE(DiskGetDriveLayoutEx(mbr, ex));
    ASSERT_EQ(basic.PartitionCount, ex.PartitionCount);
    EXPECT_EQ(basic.Signature, 0x882EDD52u);
    for (std::size_t i = 0; i < basic.PartitionCount; ++i) {
        EXPECT_EQ(basic.PartitionEntry[i].StartingOffset, ex.PartitionEntry[i].StartingOffset);
        EXPECT_EQ(basic.PartitionEntry[i].PartitionNumber, ex.PartitionEntry[i].PartitionNumber);
        // The older structure holds the hidden sectors in the entry itself, the newer one in its
        // Mbr part.
        EXPECT_EQ(basic.PartitionEntry[i].HiddenSectors, ex.PartitionEntry[i].Mbr.HiddenSectors);
    }
    const auto gpt = OpenDevice(physicalDriveName(1), kGenericRead);
    EXPECT_FALSE(DiskGetDriveLayout(gpt, basic));
    EXPECT_EQ(GetLastError(), kErrorInvalidFunction);
}

TEST(LayoutBuffer, TooSmallForTheLayoutFailsWithInsufficientBuffer) {
    const ScopedImages images(testing::dataPath("mbr-win.img"));
    const auto disk = OpenDevice(physicalDriveName(0), kGenericRead);
    // A default-constructed layout is large enough for this same image in the MbrLayout tests;
    // this one is made too small, and the call must fail instead of returning part of the list.
    DriveLayoutInformationEx small(8);
    EXPECT_FALSE(DiskGetDriveLayoutEx(disk, small));
    EXPECT_EQ(GetLastError(), kErrorInsufficientBuffer);
}

TEST(Geometry, ReportsSizeSectorsAndStyle) {
    const ScopedImages images(testing::dataPath("mbr-sfdisk.img"));
    const auto disk = OpenDevice(physicalDriveName(0), kGenericRead);
    DiskGeometryEx ex;
    ASSERT_TRUE(DiskGetDriveGeometryEx(disk, ex));
    EXPECT_EQ(ex.DiskSize, 128u << 20);
    EXPECT_EQ(ex.Geometry.BytesPerSector, 512u);
    EXPECT_EQ(ex.Geometry.MediaType, kFixedMedia);
    EXPECT_EQ(ex.PartitionInfo.PartitionStyle, kPartitionStyleMbr);
    EXPECT_EQ(ex.PartitionInfo.Mbr.Signature, 0x5EED0001u);
    DiskGeometry g;
    ASSERT_TRUE(DiskGetDriveGeometry(disk, g));
    // 128 MiB are 262144 sectors; divided by 255 * 63 = 16065 sectors per cylinder this gives 16,
    // with the incomplete last cylinder dropped.
    EXPECT_EQ(g.Cylinders, (128u << 11) / (255 * 63));
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

TEST(GptLayout, ABrokenPrimaryHeaderFallsBackToTheBackup) {
    const auto copy = testing::TempImage::copyOf("gpt-sgdisk");
    {
        // Opening for both input and output keeps the existing contents, and the enclosing block
        // closes the stream, which flushes the byte before the image is opened as a disk.
        std::fstream image(copy.path(), std::ios::in | std::ios::out | std::ios::binary);
        // Byte 30 of the header at LBA 1 lies in the field for the header's own LBA, which its
        // checksum covers. The signature stays intact, so looking for that alone would not reveal
        // the damage.
        image.seekp(512 + 30);
        image.put('\x5A');
    }
    const ScopedImages images(copy.path());
    const auto layout = layoutOfDisk0();
    EXPECT_EQ(layout.PartitionStyle, kPartitionStyleGpt);
    EXPECT_EQ(layout.PartitionCount, 3u);
}

}  // namespace
}  // namespace platform
