// Volume labels: what we write, ntfs-3g's ntfslabel and ntfsinfo read back,
// the volume stays clean to ntfsfix, and failures say so.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "NtfsCheckTestSupport.h"
#include "NtfsLibWriteTestSupport.h"
#include "format/ntfs/NtfsAttribute.h"
#include "fs/FsErrorLog.h"
#include "fs/ntfs/NtfsLabel.h"
#include "fs/ntfs/NtfsLibEdit.h"
#include "fs/ntfs/NtfsLibWrite.h"
#include "platform/Device.h"
#include "platform/DiskImages.h"

namespace {

using namespace ntfs;
using namespace ntfschecktest;
using ntfswritetest::runTool;
using ntfswritetest::toolsAvailable;

// Puts a label on a private copy of a fixture image and then judges the bytes that reached the
// image. setLabel opens the copy as a simulated physical drive and runs the label code;
// readVolumeRecord mounts the copy again, so its answer comes from the image and not from the
// writer's memory. The refusal tests compare digests of the copy from before and after the
// attempt. Both helpers name their image with platform::UseDiskImages before they open drive 0,
// and that order has to stay.
constexpr std::uint64_t kVolumeRecord = 3;

// The access mask is a parameter so that a test can hand over a drive without write access. An
// invalid handle is noted with EXPECT, since ASSERT returns without a value and cannot be used in
// a function that returns one.
NtfsError setLabel(const std::string& image, const char* label, std::uint32_t access) {
    platform::UseDiskImages(image);
    auto disk = platform::OpenDevice(platform::physicalDriveName(0), access);
    EXPECT_TRUE(disk.valid());
    // The volume is the whole image: its partition.
    const auto partition = static_cast<std::int64_t>(std::filesystem::file_size(image));
    return ntfs_set_volume_label(&disk, 0, partition, label);
}

NtfsError setLabel(const std::string& image, const char* label) {
    return setLabel(image, label, platform::kGenericRead | platform::kGenericWrite);
}

// The types of $Volume's attributes in record order, and its $VOLUME_NAME's
// attribute length and value (empty when it has none).
struct VolumeRecord {
    std::vector<std::uint32_t> types;
    std::uint32_t nameLength = 0;
    std::u16string name;
};

// Mounts through a read-only handle and walks the attributes of the volume's own inode. A failed
// mount is recorded as a test failure and gives back an empty record, so the caller's comparisons
// still run.
VolumeRecord readVolumeRecord(const std::string& image) {
    platform::UseDiskImages(image);
    auto disk = platform::OpenDevice(platform::physicalDriveName(0), platform::kGenericRead);
    ntfs_volume_ptr vol = ntfs_mount(&disk, 0);
    VolumeRecord out;
    if (!vol) {
        ADD_FAILURE() << "does not mount";
        return out;
    }
    auto ctx = ntfs_attr_get_search_ctx(vol->vol_ni.get());
    // Type 0 asks for no particular type, so each call steps to the next attribute; the first
    // nonzero return ends the walk.
    while (ntfs_attr_lookup(0, {}, false, 0, {}, *ctx, 0) == 0) {
        const auto a = ntfs_attr_current(*ctx);
        // Recorded before the filter below, so the list shows the order of the whole record and
        // not just the name attribute.
        out.types.push_back(a->type);
        if (a->type != attr::kVolumeName) continue;
        out.nameLength = a->length;
        out.name = utf16FromBytes(a->value);
    }
    // The context was made for the volume's inode, so it is dropped before the unmount takes that
    // inode away.
    ctx.reset();
    ntfs_umount(vol, 0);
    return out;
}

// ntfslabel's answer, ntfsinfo's volume name, and ntfsfix -n finding nothing.
void expectToolsRead(const std::string& image, const std::string& label) {
    // Where the tools are not installed this returns quietly, and the caller's own library checks
    // have to carry the test.
    if (!toolsAvailable()) return;
    const auto shown = runTool("ntfslabel '" + image + "'");
    EXPECT_EQ(shown.status, 0) << shown.output;
    EXPECT_EQ(shown.output, label + "\n");
    const auto info = runTool("ntfsinfo -m '" + image + "'");
    EXPECT_NE(info.output.find("Volume Name: " + label + "\n"), std::string::npos) << info.output;
    ntfswritetest::expectCleanToTools(image, kVolumeRecord);
}

struct LabelCase {
    const char* what;
    std::string label;     // UTF-8, as handed over
    std::string expected;  // as ntfslabel shows it
    std::u16string stored;
};

const std::string kEmoji = "\xF0\x9F\x98\x80";  // U+1F600, a surrogate pair in UTF-16
const std::u16string kEmoji16 = u"\U0001F600";

TEST(NtfsLabel, LabelsAreStoredCutAtWholeCharactersAndReadByTheTools) {
    // The limit counts UTF-16 units. 127 letters and the emoji make 129 units; a cut at 128 would
    // keep half of the pair, so 127 units are stored. 126 letters and the emoji make exactly 128
    // and stay whole.
    const LabelCase cases[] = {
        {"5 replacing 11", "Short", "Short", u"Short"},
        {"11", "Eleven Char", "Eleven Char", u"Eleven Char"},
        {"200 kept as 128", std::string(200, 'L'), std::string(128, 'L'), std::u16string(128, u'L')},
        {"pair across the cut is dropped whole", std::string(127, 'a') + kEmoji, std::string(127, 'a'),
         std::u16string(127, u'a')},
        {"pair just inside the cut is kept", std::string(126, 'a') + kEmoji, std::string(126, 'a') + kEmoji,
         std::u16string(126, u'a') + kEmoji16},
        {"empty clears the label", "", "", u""},
    };
    for (const LabelCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new copy for each case, so every label replaces the fixture's own and not the one from
        // the case before.
        const TempCopy copy(checkFixture("label11.img"));
        fslog::ClearErrorLog();
        ASSERT_EQ(setLabel(copy.path(), c.label.c_str()), NtfsError::None) << fslog::ErrorLogText();
        const VolumeRecord after = readVolumeRecord(copy.path());
        EXPECT_EQ(after.name, c.stored);
        // The record shrinks and grows with the label: "Short" takes 24 header bytes and 10 for
        // the name, 34 in all, rounded up to 40. An empty label leaves the attribute in place with
        // its 24-byte header alone.
        EXPECT_EQ(after.nameLength, roundUp8(afield::kResidentHeaderBytes + 2 * c.stored.size()));
        expectToolsRead(copy.path(), c.expected);
    }
}

TEST(NtfsLabel, NoLabelGivenChangesNothing) {
    const TempCopy copy(checkFixture("label11.img"));
    const std::string before = digestOf(copy.path());
    // Null means "no label given" and is a success without a write, unlike the empty string, which
    // clears the label.
    EXPECT_EQ(setLabel(copy.path(), nullptr), NtfsError::None);
    EXPECT_EQ(digestOf(copy.path()), before);
}

TEST(NtfsLabel, MissingVolumeNameIsAddedInTypeOrder) {
    ntfswritetest::WritableCopy copy(checkFixture("label11.img"));
    ntfs_inode* ni = copy.vol()->vol_ni.get();
    auto ctx = ntfs_attr_get_search_ctx(ni);
    ASSERT_EQ(ntfs_attr_lookup(attr::kVolumeName, {}, false, 0, {}, *ctx, 0), 0);
    ASSERT_EQ(ntfs_attr_record_rm(*ctx, 0), 0);
    ctx.reset();
    // The removal so far lives in the record in memory; the sync writes it out before the unmount.
    ASSERT_EQ(ntfs_inode_sync(ni, 0), 0);
    copy.unmount();
    ASSERT_TRUE(readVolumeRecord(copy.path()).name.empty());

    fslog::ClearErrorLog();
    ASSERT_EQ(setLabel(copy.path(), "Fresh"), NtfsError::None) << fslog::ErrorLogText();
    const VolumeRecord after = readVolumeRecord(copy.path());
    EXPECT_EQ(after.name, u"Fresh");
    // NTFS keeps a record's attributes in ascending type order, so the new name has to be inserted
    // in its place and not put at the end.
    EXPECT_TRUE(std::is_sorted(after.types.begin(), after.types.end()));
    EXPECT_EQ(std::count(after.types.begin(), after.types.end(), attr::kVolumeName), 1);
    expectToolsRead(copy.path(), "Fresh");
    if (toolsAvailable()) {
        const auto info = runTool("ntfsinfo -v -i 3 '" + copy.path() + "'");
        const auto name = info.output.find("$VOLUME_NAME (0x60)");
        EXPECT_NE(name, std::string::npos) << info.output;
        EXPECT_LT(name, info.output.find("$VOLUME_INFORMATION (0x70)"));
    }
}

TEST(NtfsLabel, LabelThatDoesNotFitIsRefused) {
    ntfswritetest::WritableCopy copy(checkFixture("label11.img"));
    ntfs_inode* ni = copy.vol()->vol_ni.get();
    const std::uint32_t inUse = edit::bytesInUse(ni->mrec);
    // With the allocated size lowered to the bytes in use, the record has no slack left. Sixty
    // letters need 24 + 120 = 144 bytes, more than the old name occupies, so the resize has
    // nowhere to grow.
    edit::wr32(ni->mrec, mrec::kBytesAllocated, inUse);
    fslog::ClearErrorLog();
    EXPECT_EQ(ntfs_change_label(copy.vol(), std::string(60, 'x').c_str(), 0), NtfsError::NoSpace);
    EXPECT_NE(fslog::ErrorLogText().find("Error resizing resident attribute.\n"), std::string::npos);

    auto ctx = ntfs_attr_get_search_ctx(ni);
    ASSERT_EQ(ntfs_attr_lookup(attr::kVolumeName, {}, false, 0, {}, *ctx, 0), 0);
    ASSERT_EQ(ntfs_attr_record_resize(ni->mrec, ctx->attr, 0), 0);  // gone, and no room freed
    ctx.reset();
    // Taking the attribute out lowered the bytes in use, so the limit is lowered once more.
    // Otherwise the gap left behind would take the 32 bytes that "x" needs, and the add would
    // succeed.
    edit::wr32(ni->mrec, mrec::kBytesAllocated, edit::bytesInUse(ni->mrec));
    fslog::ClearErrorLog();
    EXPECT_NE(ntfs_change_label(copy.vol(), "x", 0), NtfsError::None);
    EXPECT_NE(fslog::ErrorLogText().find("Error adding resident attribute.\n"), std::string::npos);
    ni->state &= ~kInodeDirty;  // the damage stays in memory
}

TEST(NtfsLabel, FailuresAreReportedAndLeaveTheVolumeAlone) {
    const TempCopy copy(checkFixture("label11.img"));
    const std::string before = digestOf(copy.path());

    fslog::ClearErrorLog();  // the disk refuses every write
    // Reading is allowed, so the mount works and the refusal comes when the changed record is
    // written.
    EXPECT_EQ(setLabel(copy.path(), "Nope", platform::kGenericRead), NtfsError::WriteFailed);
    EXPECT_NE(fslog::ErrorLogText().find("Error writing MFT Record to disk.\n"), std::string::npos)
        << fslog::ErrorLogText();

    fslog::ClearErrorLog();  // the MFT cannot be read
    platform::FailImageReadsForTest(mftRecordOffset(copy.path(), 0), 1024);
    EXPECT_EQ(setLabel(copy.path(), "Nope"), NtfsError::ReadFailed);
    // The injected failure outlasts the call above, so it is switched off before the next case,
    // which must get as far as converting its label.
    platform::FailImageReadsForTest(0, 0);
    EXPECT_NE(fslog::ErrorLogText().find("Couldn't open the volume."), std::string::npos);

    fslog::ClearErrorLog();  // not UTF-8
    EXPECT_EQ(setLabel(copy.path(), "\xFF\xFE"), NtfsError::InvalidArgument);
    EXPECT_NE(fslog::ErrorLogText().find("Couldn't convert the label."), std::string::npos);

    EXPECT_EQ(digestOf(copy.path()), before);
}

// With no free clusters to switch $Volume's record through, the label is
// refused: written in place, a cut between the record and its mirror copy
// would leave a volume that does not mount.
TEST(NtfsLabel, AVolumeWithNoFreeClustersIsNotWritten) {
    const TempCopy copy(checkFixture("label11.img"));
    {
        platform::UseDiskImages(copy.path());
        auto disk =
            platform::OpenDevice(platform::physicalDriveName(0), platform::kGenericRead | platform::kGenericWrite);
        ntfs_volume_ptr vol = ntfs_mount(&disk, 0);
        ASSERT_TRUE(vol);
        // The cluster bitmap has one bit per cluster, so a byte of 0xFF marks eight clusters as
        // taken.
        const std::vector<std::uint8_t> full(static_cast<std::size_t>(vol->lcnbmp_na->data_size), 0xFF);
        const auto bytes = static_cast<std::int64_t>(full.size());
        ASSERT_EQ(ntfs_attr_pwrite(vol->lcnbmp_na.get(), 0, bytes, full.data(), 0), bytes);
        ntfs_umount(vol, 0);
    }
    // Taken after the unmount, so the digest covers the filled bitmap and a difference later can
    // come from the label attempt alone.
    const std::string before = digestOf(copy.path());
    fslog::ClearErrorLog();
    EXPECT_EQ(setLabel(copy.path(), "Nope"), NtfsError::NoSpace);
    const std::string log = fslog::ErrorLogText();
    EXPECT_NE(log.find("has no room for the 2 free clusters in a row"), std::string::npos) << log;
    EXPECT_NE(log.find("The label was not changed."), std::string::npos) << log;
    EXPECT_EQ(digestOf(copy.path()), before);
}

}  // namespace
