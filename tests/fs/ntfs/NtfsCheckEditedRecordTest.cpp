// The check against records edited the way disks arrive, on volumes that
// ntfs-3g filled: a resident named stream whose header's reserved byte is
// not zero is sound (ntfsfix passes it, the stream reads back equal), so the
// check passes it; an attribute list that names its own base record in place
// of the extension record that holds an attribute, a file's or $MFT's, is
// not (the resize refuses it), so the check reports it and names the file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "NtfsCheckTestSupport.h"
#include "NtfsLibWriteTestSupport.h"
#include "format/ByteReader.h"
#include "format/ntfs/NtfsAttribute.h"
#include "format/ntfs/NtfsAttributeValues.h"
#include "format/ntfs/NtfsRecord.h"
#include "format/ntfs/NtfsRecordLayout.h"
#include "fs/FsErrorLog.h"
#include "fs/ntfs/NtfsEngine.h"
#include "fs/ntfs/NtfsLib.h"
#include "fs/ntfs/NtfsResize.h"
#include "platform/DiskImages.h"
#include "platform/System.h"

namespace {

using namespace ntfs;
using namespace ntfschecktest;
using ntfswritetest::runTool;

constexpr std::size_t kEditedRecordBytes = 1024;
constexpr std::uint8_t kSomeByte = 0xA5;

// Record `record` of `image` as on the disk, fixed up; and written back
// under a fresh update sequence, as a driver writes it.
std::vector<std::uint8_t> readRecord(const std::string& image, std::uint64_t record) {
    auto bytes = readAt(image, mftRecordOffset(image, record), kEditedRecordBytes);
    EXPECT_EQ(applyFixup(bytes), Fault::None);
    return bytes;
}

void writeRecord(const std::string& image, std::uint64_t record, std::vector<std::uint8_t> bytes) {
    ASSERT_EQ(protectBlock(bytes), Fault::None);
    patch(image, mftRecordOffset(image, record), bytes);
}

// Sets the reserved byte of record `noted`'s resident stream "note".
void markStreamReserved(const std::string& image, std::uint64_t noted) {
    auto bytes = readRecord(image, noted);
    const auto header = decodeRecordHeader(bytes);
    ASSERT_TRUE(header);
    const auto stream = findAttribute(bytes, *header, attr::kData, u"note");
    ASSERT_TRUE(stream && !stream->nonResident);
    bytes[stream->offset + afield::kReserved] = kSomeByte;
    writeRecord(image, noted, bytes);
}

// Where a file's attribute list lies on the disk (ntfs-3g keeps it out of
// the record), and the base record's own reference.
struct ListPlace {
    std::uint64_t at = 0;
    std::vector<std::uint8_t> value;
    std::uint64_t base = 0;
};

ListPlace listOf(const std::string& image, std::uint64_t record) {
    ListPlace place;
    const auto bytes = readRecord(image, record);
    const auto header = decodeRecordHeader(bytes);
    const auto list = header ? findAttribute(bytes, *header, attr::kAttributeList) : std::nullopt;
    if (!list || !list->nonResident) {
        ADD_FAILURE() << "the fixture's attribute list should lie out of its record";
        return place;
    }
    place.base = record | std::uint64_t{header->sequenceNumber} << 48;
    platform::UseDiskImages(image);
    auto disk = platform::OpenDevice(platform::physicalDriveName(0), platform::kGenericRead);
    ntfs_volume_ptr vol = ntfs_mount(&disk, 0);
    const auto rl = vol ? ntfs_runpairs_to_runlist(vol.get(), *list, nullptr) : std::nullopt;
    if (rl && !rl->empty()) place.at = static_cast<std::uint64_t>(rl->front().lcn * vol->cluster_size);
    ntfs_umount(vol, 0);
    disk.close();
    platform::UseDiskImages("");
    place.value = readAt(image, place.at, static_cast<std::size_t>(list->dataSize));
    return place;
}

// The first entry of record `record`'s list that names another record (an
// extension record) names the base record instead.
void nameBaseForExtension(const std::string& image, std::uint64_t record) {
    ListPlace place = listOf(image, record);
    AttributeListWalker walk(place.value);
    std::size_t offset = 0;
    while (const auto e = walk.next()) {
        if (e->reference != place.base) {
            platform::putLe64(std::span(place.value).subspan(offset), 0x10, place.base);
            patch(image, place.at, place.value);
            return;
        }
        offset += e->length;
    }
    ADD_FAILURE() << "the list names no extension record";
}

enum class Edit { StreamReserved, ListNamesBase };

struct EditCase {
    const char* what;
    const char* image;  // in $VELMARIS_TEST_DATA
    const char* file;   // whose record is edited; empty for $MFT
    Edit edit;
    bool sound;  // the check passes it
};

const EditCase kEdits[] = {
    {"resident named stream with a reserved byte set", "ntfs-check/lists.img", "/noted.txt", Edit::StreamReserved,
     true},
    {"a file's list naming its base record for an extension's attribute", "ntfs-check/lists.img", "/linked.txt",
     Edit::ListNamesBase, false},
    {"$MFT's list naming $MFT for an extension's attribute", "ntfs-resize/holes.img", "", Edit::ListNamesBase, false},
};

std::string testData(const std::string& name) {
    const char* root = std::getenv("VELMARIS_TEST_DATA");
    return std::string(root ? root : "") + "/" + name;
}

std::uint64_t recordOf(const EditCase& c) { return *c.file == '\0' ? 0 : fixtureInode("lists", c.file); }

void edit(const std::string& image, const EditCase& c) {
    switch (c.edit) {
        case Edit::StreamReserved: markStreamReserved(image, recordOf(c)); break;
        case Edit::ListNamesBase: nameBaseForExtension(image, recordOf(c)); break;
    }
}

// The check's verdict on disk 0 = `image`, which it leaves unchanged.
int checkVerdict(const std::string& image) {
    const std::string before = digestOf(image);
    platform::UseDiskImages(image);
    auto disk = platform::OpenDevice(platform::physicalDriveName(0), platform::kGenericRead);
    CNtfsEngine engine;
    int verdict = -1;
    fslog::ClearErrorLog();
    engine.ntfs_check_volume(&disk, 0, verdict);
    disk.close();
    platform::UseDiskImages("");
    EXPECT_EQ(digestOf(image), before);
    return verdict;
}

// The resize of disk 0 = `image` (of 512-byte sectors) by 1 MiB; it writes
// nothing when it refuses.
NtfsError shrink(const std::string& image) {
    const auto sectors = static_cast<std::int64_t>(std::filesystem::file_size(image) / 512);
    const std::uint32_t clusterSectors = readAt(image, 0x0D, 1)[0];
    platform::UseDiskImages(image);
    auto disk = platform::OpenDevice(platform::physicalDriveName(0), platform::kGenericRead | platform::kGenericWrite);
    const ntfs_resize_request request{sectors, sectors, sectors - 2048, clusterSectors, 512, 0};
    std::uint64_t minSize = 0;
    std::int64_t size = 0;
    ntfs_resize_progress progress;
    int status = 0;
    fslog::ClearErrorLog();
    const NtfsError answer = ntfs_resize_volume(&disk, 0, request, minSize, size, progress, status);
    disk.close();
    platform::UseDiskImages("");
    return answer;
}

class CheckEditedRecord : public ::testing::Test {
protected:
    void SetUp() override {
        platform::OverrideSleepForTest([](std::uint32_t) {});
    }
    void TearDown() override { platform::OverrideSleepForTest({}); }
};

TEST_F(CheckEditedRecord, TheUneditedVolumesWithTheirListsPass) {
    for (const char* image : {"ntfs-check/lists.img", "ntfs-resize/holes.img", "ntfs-resize/listed.img"}) {
        EXPECT_EQ(checkVerdict(testData(image)), 1) << image;
        EXPECT_EQ(fslog::ErrorLogText(), "") << image;
    }
}

TEST_F(CheckEditedRecord, ASoundRecordPassesAndABrokenListIsReportedAsTheResizeRefusesIt) {
    const bool tools = ntfswritetest::toolsAvailable();
    for (const EditCase& c : kEdits) {
        SCOPED_TRACE(c.what);
        const std::string fixture = testData(c.image);
        const TempCopy copy(fixture);
        edit(copy.path(), c);
        const int verdict = checkVerdict(copy.path());
        const std::string log = fslog::ErrorLogText();
        if (c.sound) {
            EXPECT_EQ(verdict, 1);
            EXPECT_EQ(log, "");
            if (!tools) continue;
            const auto fix = runTool("ntfsfix -n '" + copy.path() + "'");
            EXPECT_EQ(fix.status, 0) << fix.output;
            const std::string cat = "ntfscat -a 0x80 -n note '";
            EXPECT_EQ(runTool(cat + copy.path() + "' " + c.file).output, runTool(cat + fixture + "' " + c.file).output);
            continue;
        }
        EXPECT_EQ(verdict, 0);
        const std::string record = std::to_string(recordOf(c));
        const std::string finding = "Attribute list of record " + record + " names ";
        EXPECT_NE(log.find(finding), std::string::npos) << finding << "\n" << log;
        // A file of many names is named by any of them.
        const std::string named = " (record " + record + "): its MFT record is damaged.";
        EXPECT_NE(log.find(named), std::string::npos) << log;
        const std::string before = digestOf(copy.path());
        EXPECT_NE(shrink(copy.path()), NtfsError::None);
        EXPECT_EQ(digestOf(copy.path()), before) << fslog::ErrorLogText();
    }
}

}  // namespace
