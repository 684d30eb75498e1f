// The check against records edited the way disks arrive, on volumes that
// ntfs-3g filled: a resident named stream whose header's reserved byte is
// not zero is sound (ntfsfix passes it, the stream reads back equal), so the
// check passes it. The damages are not: an attribute list that names its own
// base record in place of the extension record that holds an attribute, a
// file's or $MFT's; an extension record a file's list names whose base
// reference names another file; records in use that $MFT's bitmap marks
// free. The check names each, and the resize and the size query refuse each
// volume before any write, the resize naming the damage too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "NtfsCheckTestSupport.h"
#include "NtfsLibWriteTestSupport.h"
#include "format/ByteReader.h"
#include "format/ntfs/NtfsAttribute.h"
#include "format/ntfs/NtfsAttributeValues.h"
#include "format/ntfs/NtfsRecord.h"
#include "format/ntfs/NtfsRecordLayout.h"
#include "fs/FsErrorLog.h"
#include "fs/ntfs/NtfsEngine.h"
#include "fs/ntfs/NtfsFolderIndex.h"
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
constexpr std::uint64_t kRootFolder = 5;

// Runs `use` on the volume filling `image`, mounted read-only.
void onVolume(const std::string& image, const std::function<void(ntfs_volume*)>& use) {
    platform::UseDiskImages(image);
    auto disk = platform::OpenDevice(platform::physicalDriveName(0), platform::kGenericRead);
    ntfs_volume_ptr vol = ntfs_mount(&disk, 0);
    if (vol) use(vol.get());
    else ADD_FAILURE() << image << " does not mount";
    ntfs_umount(vol, 0);
    disk.close();
    platform::UseDiskImages("");
}

// Where byte `pos` of $MFT's data, or of its bitmap, lies in `image`: $MFT
// of a volume ntfs-3g filled may lie in several runs.
std::uint64_t mftByte(const std::string& image, std::int64_t pos, bool bitmap) {
    std::uint64_t at = 0;
    onVolume(image, [&](ntfs_volume* vol) {
        ntfs_attr* na = bitmap ? vol->mftbmp_na.get() : vol->mft_na.get();
        ASSERT_TRUE(na && na->nonResident());
        ASSERT_EQ(ntfs_attr_map_whole_runlist(na, 0), 0);
        const std::int64_t vcn = pos >> vol->cluster_size_bits;
        const auto run = ntfs_attr_find_vcn(na, vcn, 0);
        ASSERT_TRUE(run);
        const runlist_element& r = na->rl[*run];
        at = static_cast<std::uint64_t>(((r.lcn + vcn - r.vcn) << vol->cluster_size_bits) +
                                        (pos & (vol->cluster_size - 1)));
    });
    return at;
}

std::uint64_t recordByte(const std::string& image, std::uint64_t record) {
    return mftByte(image, static_cast<std::int64_t>(record * kEditedRecordBytes), false);
}

// Record `record` of `image` as on the disk, fixed up; and written back
// under a fresh update sequence, as a driver writes it.
std::vector<std::uint8_t> readRecord(const std::string& image, std::uint64_t record) {
    auto bytes = readAt(image, recordByte(image, record), kEditedRecordBytes);
    EXPECT_EQ(applyFixup(bytes), Fault::None);
    return bytes;
}

void writeRecord(const std::string& image, std::uint64_t record, std::vector<std::uint8_t> bytes) {
    ASSERT_EQ(protectBlock(bytes), Fault::None);
    patch(image, recordByte(image, record), bytes);
}

// The record of the file named `name` in the root folder of `image`.
std::uint64_t rootFile(const std::string& image, std::u16string_view name) {
    std::uint64_t record = 0;
    onVolume(image, [&](ntfs_volume* vol) {
        std::vector<IndexedFile> keys;
        ntfs_folder_keys(vol, kRootFolder, keys, 0);
        for (const IndexedFile& k : keys)
            if (k.key.name == name) record = recordNumberOf(k.mftRecord);
    });
    EXPECT_NE(record, 0u) << "no such file in the root folder";
    return record;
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

// The first extension record that record `record`'s list names: its base
// reference names record `other` (under its sequence number) instead.
void giveExtensionTo(const std::string& image, std::uint64_t record, std::uint64_t other) {
    const ListPlace place = listOf(image, record);
    AttributeListWalker walk(place.value);
    while (const auto e = walk.next()) {
        if (recordNumberOf(e->reference) == record) continue;
        auto extension = readRecord(image, recordNumberOf(e->reference));
        const auto owner = readRecord(image, other);
        const std::uint16_t sequence = decodeRecordHeader(owner)->sequenceNumber;
        platform::putLe64(extension, 0x20, other | std::uint64_t{sequence} << 48);
        writeRecord(image, recordNumberOf(e->reference), extension);
        return;
    }
    ADD_FAILURE() << "the list names no extension record";
}

// $MFT's bitmap marks each of `records` free.
void markRecordsFree(const std::string& image, const std::vector<std::uint64_t>& records) {
    for (const std::uint64_t record : records) {
        const std::uint64_t at = mftByte(image, static_cast<std::int64_t>(record / 8), true);
        auto byte = readAt(image, at, 1);
        byte[0] = static_cast<std::uint8_t>(byte[0] & ~(1u << (record % 8)));
        patch(image, at, byte);
    }
}

// The records of the files /h/f00001.bin, /h/f00003.bin, ... of the holes
// volume: ntfs-3g gave them records in turn after the folder's.
std::vector<std::uint64_t> holesFiles(const std::string& image, std::size_t count) {
    std::vector<std::uint64_t> records;
    onVolume(image, [&](ntfs_volume* vol) {
        std::vector<IndexedFile> root, folder;
        ntfs_folder_keys(vol, kRootFolder, root, 0);
        for (const IndexedFile& k : root)
            if (k.key.name == u"h") ntfs_folder_keys(vol, recordNumberOf(k.mftRecord), folder, 0);
        for (const IndexedFile& k : folder)
            if (records.size() < count && !k.key.isDosOnly()) records.push_back(recordNumberOf(k.mftRecord));
    });
    EXPECT_EQ(records.size(), count);
    return records;
}

enum class Edit { StreamReserved, ListNamesBase, ExtensionOfAnother, RecordsMarkedFree };

struct EditCase {
    const char* what;
    const char* image;  // in $VELMARIS_TEST_DATA
    const char* file;   // whose record is edited, in the root folder; empty for $MFT
    const char* other;  // the file an extension record is given to
    Edit edit;
    bool sound;  // the check passes it
    // What the check and the resize say of the damage (%R: the edited
    // file's record, %O: the other file's).
    const char* checked;
    const char* refused;
};

const EditCase kEdits[] = {
    {"resident named stream with a reserved byte set", "ntfs-check/lists.img", "noted.txt", "",
     Edit::StreamReserved, true, "", ""},
    {"a file's list naming its base record for an extension's attribute", "ntfs-check/lists.img", "linked.txt", "",
     Edit::ListNamesBase, false, "Attribute list of record %R names ", "The attributes of MFT record %R are corrupt."},
    {"$MFT's list naming $MFT for an extension's attribute", "ntfs-resize/holes.img", "", "", Edit::ListNamesBase,
     false, "Attribute list of record 0 names ", "The attributes of MFT record 0 are corrupt."},
    {"an extension record of a file of many names naming another file as its base", "ntfs-check/lists.img",
     "linked.txt", "noted.txt", Edit::ExtensionOfAnother, false,
     "Attribute list of record %R names record %E, an extension record of record %O by its base reference.",
     "MFT record %E, which the attribute list of MFT record %R names, is an extension record of MFT record %O"},
    {"an extension record of a file of a thousand runs naming another such file as its base",
     "ntfs-resize/large.img", "large1.bin", "large2.bin", Edit::ExtensionOfAnother, false,
     "Attribute list of record %R names record %E, an extension record of record %O by its base reference.",
     "MFT record %E, which the attribute list of MFT record %R names, is an extension record of MFT record %O"},
    {"a file's record and its extension records in use, marked free in $MFT's bitmap", "ntfs-check/lists.img",
     "linked.txt", "", Edit::RecordsMarkedFree, false, "MFT record %R is in use, but $MFT's bitmap marks it free.",
     "MFT record %R is in use, but $MFT's bitmap marks it free"},
    {"twenty files' records in use, marked free in $MFT's bitmap", "ntfs-resize/holes.img", "h", "",
     Edit::RecordsMarkedFree, false, "20 MFT records in use are marked free in $MFT's bitmap",
     "is in use, but $MFT's bitmap marks it free (20 such records)"},
};

std::string testData(const std::string& name) {
    const char* root = std::getenv("VELMARIS_TEST_DATA");
    return std::string(root ? root : "") + "/" + name;
}

std::u16string utf16(std::string_view s) { return {s.begin(), s.end()}; }

std::uint64_t recordOf(const EditCase& c) {
    return *c.file == '\0' ? 0 : rootFile(testData(c.image), utf16(c.file));
}

// The extension record the edit gives to the other file, or 0.
std::uint64_t editedExtension(const std::string& image, std::uint64_t record) {
    const ListPlace place = listOf(image, record);
    AttributeListWalker walk(place.value);
    while (const auto e = walk.next())
        if (recordNumberOf(e->reference) != record) return recordNumberOf(e->reference);
    return 0;
}

// The records the edit marks free: the file's and every one its list names,
// or the first twenty of the holes volume's files.
std::vector<std::uint64_t> recordsMarkedFree(const std::string& image, const EditCase& c) {
    if (std::string_view(c.file) == "h") return holesFiles(image, 20);
    const std::uint64_t record = recordOf(c);
    std::vector<std::uint64_t> records{record};
    const ListPlace place = listOf(image, record);
    AttributeListWalker walk(place.value);
    while (const auto e = walk.next())
        if (std::find(records.begin(), records.end(), recordNumberOf(e->reference)) == records.end())
            records.push_back(recordNumberOf(e->reference));
    return records;
}

void edit(const std::string& image, const EditCase& c) {
    switch (c.edit) {
        case Edit::StreamReserved: markStreamReserved(image, recordOf(c)); break;
        case Edit::ListNamesBase: nameBaseForExtension(image, recordOf(c)); break;
        case Edit::ExtensionOfAnother:
            giveExtensionTo(image, recordOf(c), rootFile(testData(c.image), utf16(c.other)));
            break;
        case Edit::RecordsMarkedFree: markRecordsFree(image, recordsMarkedFree(image, c)); break;
    }
}

// `text` with %R, %O and %E put in for the case's records.
std::string expected(const std::string& text, const EditCase& c) {
    const std::string image = testData(c.image);
    std::string out = text;
    const auto put = [&out](const std::string& key, const std::function<std::uint64_t()>& value) {
        for (auto at = out.find(key); at != std::string::npos; at = out.find(key))
            out.replace(at, key.size(), std::to_string(value()));
    };
    put("%R", [&] { return recordOf(c); });
    put("%O", [&] { return rootFile(image, utf16(c.other)); });
    put("%E", [&] { return editedExtension(image, recordOf(c)); });
    return out;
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

// The size query's answer for disk 0 = `image` (of 512-byte sectors).
NtfsError querySmallest(const std::string& image) {
    const auto sectors = static_cast<std::int64_t>(std::filesystem::file_size(image) / 512);
    const std::uint32_t clusterSectors = readAt(image, 0x0D, 1)[0];
    platform::UseDiskImages(image);
    auto disk = platform::OpenDevice(platform::physicalDriveName(0), platform::kGenericRead);
    std::uint64_t smallest = 0;
    fslog::ClearErrorLog();
    const NtfsError answer = ntfs_smallest_accepted_size(&disk, 0, sectors, clusterSectors, 512, smallest);
    disk.close();
    platform::UseDiskImages("");
    return answer;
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
        const std::string finding = expected(c.checked, c);
        EXPECT_NE(log.find(finding), std::string::npos) << finding << "\n" << log;
        // A record a file reads is the file's, whatever the bitmaps say.
        EXPECT_EQ(log.find("belong to no file"), std::string::npos) << log;
        if (c.edit == Edit::ListNamesBase || c.edit == Edit::ExtensionOfAnother) {
            // A file of many names is named by any of them.
            const std::string named = " (record " + std::to_string(recordOf(c)) + "): its MFT record is damaged.";
            EXPECT_NE(log.find(named), std::string::npos) << log;
        }
        const std::string before = digestOf(copy.path());
        EXPECT_NE(shrink(copy.path()), NtfsError::None);
        const std::string refusal = expected(c.refused, c);
        EXPECT_NE(fslog::ErrorLogText().find(refusal), std::string::npos) << refusal << "\n" << fslog::ErrorLogText();
        EXPECT_EQ(digestOf(copy.path()), before) << fslog::ErrorLogText();
        EXPECT_EQ(querySmallest(copy.path()), NtfsError::Corrupt) << fslog::ErrorLogText();
    }
}

}  // namespace
