// The consistency check: clean volumes pass without a word, every kind of
// damage is logged and turns the verdict, and the check never writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>

#include "NtfsCheckTestSupport.h"
#include "NtfsLibTestSupport.h"
#include "format/ByteReader.h"
#include "fs/FsErrorLog.h"
#include "fs/ntfs/NtfsEngine.h"
#include "fs/ntfs/NtfsLib.h"
#include "platform/Device.h"
#include "platform/DiskImages.h"
#include "platform/System.h"

namespace {

using namespace ntfs;
using namespace ntfschecktest;

// Size of a record in label11.img: the length of the injected read failures and of the record that
// the record cases edit.
constexpr std::uint64_t kRecordBytes = 1024;

// The progress pauses are the window's business, not the tests'.
class NtfsVolumeCheck : public ::testing::Test {
protected:
    // The replaced sleep returns at once and only adds up the milliseconds asked for, so a test
    // can count the pauses without waiting for them. It holds a pointer to this fixture, so
    // TearDown must take it out before the fixture is gone.
    void SetUp() override {
        platform::OverrideSleepForTest([this](std::uint32_t ms) { slept += ms; });
        fslog::ClearErrorLog();
    }
    // Both hooks outlive a test body, also one that a failed ASSERT left early. A length of 0
    // turns the read failures off, so the next test starts with a readable image.
    void TearDown() override {
        platform::OverrideSleepForTest({});
        platform::FailImageReadsForTest(0, 0);
    }

    // Checks disk 0 = `image`; the log is left for the test to read.
    int check(const std::string& image, int& verdict, std::uint32_t access = platform::kGenericRead,
              const NtfsMaintProgress& progress = {}) {
        platform::UseDiskImages(image);
        auto disk = platform::OpenDevice(platform::physicalDriveName(0), access);
        EXPECT_TRUE(disk.valid());
        // Neither verdict a check gives (0 or 1), so a check that returns without setting it is
        // noticed.
        verdict = -1;
        // The return value and the verdict are separate answers. A record with a bad magic gives 1
        // with verdict 0; a volume that does not mount gives 0 for both.
        return engine.ntfs_check_volume(&disk, 0, verdict, progress);
    }

    // One engine serves all checks of a test, so its counters and findings carry over unless the
    // check or the test resets them.
    CNtfsEngine engine;
    std::uint64_t slept = 0;
};

TEST_F(NtfsVolumeCheck, CleanVolumesPassWithoutFindingsAndStayUnchanged) {
    const std::string images[] = {
        checkFixture("label11.img"),
        ntfslibtest::libraryFixture("c512.img"),
        ntfslibtest::libraryFixture("c4096.img"),
        ntfslibtest::libraryFixture("c65536.img"),
        ntfslibtest::libraryFixture("s4096.img"),
        ntfslibtest::libraryFixture("ntfs3.raw"),
    };
    for (const std::string& fixture : images) {
        SCOPED_TRACE(fixture);
        const TempCopy copy(fixture);
        const std::string before = digestOf(copy.path());
        // The log gathers text across checks, so it is emptied for each image; otherwise one
        // image's finding would fail those after it too.
        fslog::ClearErrorLog();
        int verdict = -1;
        EXPECT_EQ(check(copy.path(), verdict), 1);
        EXPECT_EQ(verdict, 1);
        EXPECT_EQ(fslog::ErrorLogText(), "");
        EXPECT_EQ(engine.check_errors, 0);
        EXPECT_EQ(engine.check_volume, nullptr);  // the volume is gone with the check
        EXPECT_TRUE(engine.check_mft_bitmap.empty());
        EXPECT_EQ(digestOf(copy.path()), before);
    }
}

TEST_F(NtfsVolumeCheck, ProgressIsPacedThroughItsThreeStagesAndCountsRecords) {
    const TempCopy copy(checkFixture("label11.img"));
    // With a total of 1000, done reads in tenths of a percent: 490 is 49 % and 590 is 59 %.
    std::atomic<std::uint64_t> done{0}, total{1000};
    std::uint64_t most = 0;
    // Takes the place of the hook from SetUp, so it has to add to slept itself. Reading done at
    // each pause catches values on the way, which are no longer visible once the check has
    // returned.
    platform::OverrideSleepForTest([&](std::uint32_t ms) {
        slept += ms;
        most = std::max(most, done.load());
    });
    int verdict = -1;
    ASSERT_EQ(check(copy.path(), verdict, platform::kGenericRead, {&done, &total}), 1);
    EXPECT_EQ(slept, 30u * 100u);                             // 10 steps of 100 ms per stage
    EXPECT_GT(most, 490u);                                    // the record count came on top of 49 %
    EXPECT_EQ(done.load(), 590u);                             // and the last stage ends at 59 %
    EXPECT_GE(engine.check_record, label11Inode("/Folder"));  // every user record was reached
}

// One edit of a fresh copy and what the check makes of it. The verdict is not a field, as it is 0
// for each row.
struct Damage {
    const char* what;
    std::optional<std::uint64_t> record;  // none: the boot sector
    std::uint64_t at;                     // within it
    std::vector<std::uint8_t> bytes;
    // What ntfs_check_volume returns: 1 when the check ran through despite the damage, 0 when the
    // volume did not mount.
    int result;
    std::string logged;
};

TEST_F(NtfsVolumeCheck, DamageIsLoggedAndTurnsTheVerdictWithoutAWrite) {
    const std::uint64_t small = label11Inode("/small.txt");
    const std::string smallRecord = std::to_string(small);
    // Offsets count from the start of the record or boot sector. Bytes 510 and 511 end the first
    // 512-byte sector, where the update sequence is verified. At 0x38 + 4 lies the first
    // attribute's length; the bytes 00 10 set its low half to 0x1000, 4096 bytes in a record of
    // 1024. A wrong jump byte still lets the volume mount, a wrong name at byte 3 does not.
    const std::vector<Damage> damages = {
        {"bad magic",
         small,
         0,
         {'F', 'I', 'L', 'X'},
         1,
         "Assertion failed for '" + smallRecord + ":FILE record magic'. should be 0x454c4946"},
        {"bad fix-up", small, 510, {0x5A, 0x5A}, 1, "Assertion failed for '" + smallRecord + ":fixup'"},
        {"attribute past the record",
         small,
         0x38 + 4,
         {0x00, 0x10},
         1,
         "Attribute (0x10) is larger than FILE record (" + smallRecord + ")."},
        {"bad jump", std::nullopt, 0, {0xE9}, 1, "Boot sector: Bad jump."},
        {"not NTFS", std::nullopt, 3, {'N', 'O', 'P', 'E'}, 0, "Error opening partition device"},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        const TempCopy copy(checkFixture("label11.img"));
        const std::uint64_t base = d.record ? mftRecordOffset(copy.path(), *d.record) : 0;
        patch(copy.path(), base + d.at, d.bytes);
        // Taken after the damage is patched in, so a later difference can only come from the
        // check.
        const std::string before = digestOf(copy.path());
        fslog::ClearErrorLog();
        int verdict = -1;
        // Opened for writing too: the check itself must not write.
        EXPECT_EQ(check(copy.path(), verdict, platform::kGenericRead | platform::kGenericWrite), d.result);
        EXPECT_EQ(verdict, 0);
        EXPECT_NE(fslog::ErrorLogText().find(d.logged), std::string::npos) << fslog::ErrorLogText();
        EXPECT_EQ(digestOf(copy.path()), before);
    }
}

// A record the check finds fault with, or cannot read, holds no name the
// library can trust: the folder that lists the file names it by its path.
TEST_F(NtfsVolumeCheck, RecordsItCannotReadAreNamedByTheFolderThatListsThem) {
    struct Case {
        const char* what;
        const char* path;
        std::uint64_t at;  // within the record
        std::vector<std::uint8_t> bytes;  // none: the record cannot be read
        const char* said;
    };
    const Case cases[] = {
        {"bad magic", "/small.txt", 0, {'F', 'I', 'L', 'X'}, "its MFT record is damaged."},
        {"torn, in a folder", "/Folder/file1.txt", 510, {0x5A, 0x5A}, "its MFT record is damaged."},
        {"unreadable, in a folder", "/Folder/file1.txt", 0, {}, "its MFT record cannot be read."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TempCopy copy(checkFixture("label11.img"));
        const std::uint64_t record = label11Inode(c.path);
        const std::uint64_t at = mftRecordOffset(copy.path(), record);
        // With no bytes to patch, the image stays as it is and reads of the whole record fail
        // instead. That keeps "cannot be read" apart from "is damaged".
        if (c.bytes.empty()) platform::FailImageReadsForTest(at, kRecordBytes);
        else patch(copy.path(), at + c.at, c.bytes);
        fslog::ClearErrorLog();
        int verdict = -1;
        // The return value is not compared, since it differs between the cases: 1 for a damaged
        // record, 0 for an unreadable one. The verdict is 0 for both.
        check(copy.path(), verdict);
        platform::FailImageReadsForTest(0, 0);
        EXPECT_EQ(verdict, 0);
        std::string path = c.path;
        // The log writes paths with backslashes: /Folder/file1.txt is looked for as
        // \Folder\file1.txt, followed by its record number.
        std::replace(path.begin(), path.end(), '/', '\\');
        const std::string wanted = path + " (record " + std::to_string(record) + "): " + c.said;
        EXPECT_NE(fslog::ErrorLogText().find(wanted), std::string::npos) << wanted << "\n" << fslog::ErrorLogText();
    }
}

// Three failures in turn on one copy, each set replacing the range before it. An unreadable record
// gives 0 and counts as an error; an unreadable bitmap gives 1 and no error, yet still turns the
// verdict; an unreadable boot sector stops the mount.
TEST_F(NtfsVolumeCheck, UnreadableRecordBitmapOrBootSectorFailsTheCheck) {
    const TempCopy copy(checkFixture("label11.img"));
    const std::uint64_t small = label11Inode("/small.txt");
    platform::FailImageReadsForTest(mftRecordOffset(copy.path(), small), kRecordBytes);
    int verdict = -1;
    EXPECT_EQ(check(copy.path(), verdict), 0);
    EXPECT_EQ(verdict, 0);
    EXPECT_EQ(engine.check_errors, 1);
    EXPECT_NE(fslog::ErrorLogText().find("Couldn't read $MFT record " + std::to_string(small)), std::string::npos)
        << fslog::ErrorLogText();

    // The MFT bitmap cannot be read: every record is checked all the same.
    std::int64_t bitmapAt = 0;
    {
        platform::FailImageReadsForTest(0, 0);
        platform::UseDiskImages(copy.path());
        auto disk = platform::OpenDevice(platform::physicalDriveName(0), platform::kGenericRead);
        ntfs_volume_ptr vol = ntfs_mount(&disk, 0);
        ASSERT_TRUE(vol);
        // The runs must be mapped before rl is read below, or front() could be called on an empty
        // list.
        ASSERT_EQ(ntfs_attr_map_whole_runlist(vol->mftbmp_na.get(), 0), 0);
        // Cluster number times cluster size is a byte offset within the volume, and also within
        // the image, because the volume is mounted at offset 0 of the disk.
        bitmapAt = vol->mftbmp_na->rl.front().lcn * vol->cluster_size;
        ntfs_umount(vol, 0);
    }
    platform::FailImageReadsForTest(static_cast<std::uint64_t>(bitmapAt), 512);
    fslog::ClearErrorLog();
    EXPECT_EQ(check(copy.path(), verdict), 1);
    EXPECT_EQ(verdict, 0);
    // The check before this one left the count at 1 on the same engine, so this also shows that
    // each check starts counting anew.
    EXPECT_EQ(engine.check_errors, 0);
    EXPECT_NE(fslog::ErrorLogText().find("Could not load $MFT/Bitmap."), std::string::npos) << fslog::ErrorLogText();
    EXPECT_NE(fslog::ErrorLogText().find("Error getting bit value for record " + std::to_string(small)),
              std::string::npos);

    // The boot sector cannot be read: nothing mounts.
    platform::FailImageReadsForTest(0, 512);
    fslog::ClearErrorLog();
    EXPECT_EQ(check(copy.path(), verdict), 0);
    EXPECT_EQ(verdict, 0);
    EXPECT_NE(fslog::ErrorLogText().find("Error opening partition device"), std::string::npos);
}

// Calls the bitmap loader directly instead of running a whole check, so the test does the mounting
// and sets the engine's volume itself.
TEST_F(NtfsVolumeCheck, MftRunlistsComeFromTheMirrorWhenTheMftCannotBeRead) {
    const TempCopy copy(checkFixture("label11.img"));
    platform::UseDiskImages(copy.path());
    auto disk = platform::OpenDevice(platform::physicalDriveName(0), platform::kGenericRead);
    ntfs_volume_ptr vol = ntfs_mount(&disk, 0);
    ASSERT_TRUE(vol);
    // A plain pointer that owns nothing: vol keeps the volume alive, and the pointer is cleared
    // below before the unmount.
    engine.check_volume = vol.get();
    const auto mft = static_cast<std::uint64_t>(vol->mft_lcn * vol->cluster_size);
    const auto mirror = static_cast<std::uint64_t>(vol->mftmirr_lcn * vol->cluster_size);

    // Set only after the mount, which reads the $MFT itself. Just record 0, the $MFT's own,
    // becomes unreadable, and the mirror holds a copy of it.
    platform::FailImageReadsForTest(mft, kRecordBytes);
    engine.ntfs_check_load_mft_bitmap(&disk, 0);
    std::string log = fslog::ErrorLogText();
    EXPECT_NE(log.find("Loading $MFT runlist failed. Trying $MFTMirr."), std::string::npos) << log;
    EXPECT_NE(log.find("Loading $MFT/Bitmap runlist failed. Trying $MFTMirr."), std::string::npos) << log;
    EXPECT_GT(engine.check_mft_bitmap_bits, 0u);
    EXPECT_EQ(engine.ntfs_check_mft_bit(0), 1);

    // One range over both places, whichever comes first. With the mirror at 8192 and the $MFT at
    // 16384 it starts at 8192 and is 8192 + 4096 = 12288 long, ending at 20480, 4096 bytes into
    // the $MFT.
    platform::FailImageReadsForTest(std::min(mft, mirror), std::max(mft, mirror) - std::min(mft, mirror) + 4096);
    fslog::ClearErrorLog();
    // The first load left a count here. Without the reset, the check for 0 below could not tell a
    // failed load from a stale value.
    engine.check_mft_bitmap_bits = 0;
    engine.ntfs_check_load_mft_bitmap(&disk, 0);
    log = fslog::ErrorLogText();
    EXPECT_NE(log.find("Loading $MFTMirr runlist failed too. Aborting."), std::string::npos) << log;
    EXPECT_EQ(engine.check_mft_bitmap_bits, 0u);
    // With no bitmap loaded the answer is -1, unknown, which differs from 0 for a free record.
    EXPECT_EQ(engine.ntfs_check_mft_bit(0), -1);
    platform::FailImageReadsForTest(0, 0);
    engine.check_volume = nullptr;
    ntfs_umount(vol, 0);
}

// ---- One record, as read from the disk ------------------------------------

struct RecordCase {
    const char* what;
    void (*damage)(std::vector<std::uint8_t>& record);
    // What ntfs_check_record returns, which is not whether it found something: a first attribute
    // of type 0x20 is logged and still gives 0.
    int result;
    const char* logged;  // "" for none
};

void put16(std::vector<std::uint8_t>& r, std::size_t at, std::uint16_t v) { platform::putLe16(r, at, v); }
void put32(std::vector<std::uint8_t>& r, std::size_t at, std::uint32_t v) { platform::putLe32(r, at, v); }
// The first attribute ($STANDARD_INFORMATION) of the fixture's records.
constexpr std::size_t kFirst = 0x38;

// Each edit trips one rule. An update sequence of 5 entries at 0x30 ends at 0x30 + 5 * 2 = 0x3a,
// past the first attribute at 0x38; counted as one byte an entry it would end at 0x35 and seem to
// fit.
const RecordCase kRecordCases[] = {
    {"clean", [](std::vector<std::uint8_t>&) {}, 0, ""},
    {"update sequence past the first attribute (2 bytes an entry)",
     [](std::vector<std::uint8_t>& r) { put16(r, 6, 5); }, 1,
     "Assertion failed for 'usa_ofs+usa_count <= attrs_offset'. 0x3a > 0x38"},
    {"bytes in use past the record", [](std::vector<std::uint8_t>& r) { put32(r, 0x18, 0x800); }, 1,
     "Assertion failed for 'bytes_in_use <= bytes_allocated'. 0x800 > 0x400"},
    {"first attribute not standard information", [](std::vector<std::uint8_t>& r) { put32(r, kFirst, 0x20); }, 0,
     "should be 0x10, was 0x20."},
    {"unknown type of length 0 ends the walk",
     [](std::vector<std::uint8_t>& r) { put32(r, kFirst, 0x11), put32(r, kFirst + 4, 0); }, 1,
     "Unknown attribute type 0x11."},
    {"value past the attribute", [](std::vector<std::uint8_t>& r) { put32(r, kFirst + 0x10, 0x1000); }, 1,
     "value_length(4096)+value_offset(24)>length("},
    {"value inside the name (2 bytes a character)",
     [](std::vector<std::uint8_t>& r) {
         r[kFirst + 9] = 4;              // a name of 4 characters at 24 ends at 32
         put16(r, kFirst + 0x0A, 24);    // name offset
         // Between the name's start at 24 and its end at 32. Taking a character for one byte would
         // put the end at 28 and miss the overlap.
         put16(r, kFirst + 0x14, 30);    // value offset
         // 30 + 32 = 62 stays inside the attribute, whose own value of at least 48 bytes starts at
         // 24, so the rule about values past the attribute is not broken as well.
         put32(r, kFirst + 0x10, 0x20);  // value length
     },
     0, "Named resident attribute with value before name."},
    {"indexed flag on standard information", [](std::vector<std::uint8_t>& r) { r[kFirst + 0x16] = 1; }, 0,
     "Resident flags mark attribute 0x10 as indexed."},
    {"shorter than its allocation", [](std::vector<std::uint8_t>& r) { r.resize(40); }, 1,
     "Assertion failed for 'bytes_allocated <= max_record_size'. 0x400 > 0x28"},
};

TEST_F(NtfsVolumeCheck, RecordFindingsAreLoggedOneByOne) {
    const std::uint64_t small = label11Inode("/small.txt");
    const std::string image = checkFixture("label11.img");
    const auto pristine = readAt(image, mftRecordOffset(image, small), kRecordBytes);
    // The edits above are placed relative to kFirst, so the record's own offset of its first
    // attribute must agree or they would hit other fields.
    ASSERT_EQ(*platform::le16(pristine, 0x14), kFirst);
    for (const RecordCase& c : kRecordCases) {
        SCOPED_TRACE(c.what);
        auto record = pristine;
        c.damage(record);
        fslog::ClearErrorLog();
        // ntfs_check_record is called here without ntfs_check_volume around it, so the test clears
        // the findings and sets the record number that the messages name.
        engine.check_findings = 0;
        engine.check_record = small;
        EXPECT_EQ(engine.ntfs_check_record(record), c.result);
        const std::string log = fslog::ErrorLogText();
        if (*c.logged == '\0') {
            EXPECT_EQ(log, "");
            EXPECT_EQ(engine.check_findings, 0);
        } else {
            EXPECT_NE(log.find(c.logged), std::string::npos) << log;
            EXPECT_GT(engine.check_findings, 0);
        }
    }
}

}  // namespace
