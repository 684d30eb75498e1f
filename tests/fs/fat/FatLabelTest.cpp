// Volume labels written into existing file systems: into the root folder's
// own cluster, over the existing label entry, into the boot sector and its
// backup, and with an answer that says what happened.
#include <gtest/gtest.h>

#include <fstream>

#include "FatLibTestSupport.h"
#include "FatMaintTestSupport.h"
#include "FatSweepSupport.h"
#include "format/fat/FatBootSector.h"
#include "format/fat/FatDirEntry.h"
#include "fs/FsErrorLog.h"
#include "fs/fat/FatEngine.h"
#include "fs/fat/FatLibFormat.h"
#include "platform/DeviceFaults.h"
#include "tests/support/PowerCut.h"

namespace {

using namespace fat;
using fatmainttest::TempFolder;
using fatmainttest::WritableDisk;

// The file is opened anew on each call, so the result reflects what has been written up to then.
// The result has count bytes in any case; those past the end of the file stay zero.
std::vector<std::uint8_t> bytesAt(const std::string& path, std::uint64_t offset, std::size_t count) {
    std::vector<std::uint8_t> out(count);
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(count));
    return out;
}

// The sector is counted in units of 512 bytes, which fits the images used here. The answer keeps
// its padding to 11 characters, and a boot sector that does not decode gives an empty string,
// which matches none of the expected labels.
std::string labelField(const std::string& path, std::uint64_t sector) {
    const auto boot = decodeBootSector(bytesAt(path, sector * 512, 512));
    return boot ? std::string(boot->extended.volumeLabel.begin(), boot->extended.volumeLabel.end()) : "";
}

// The label entries of the root directory whose chain starts at `cluster`.
int labelEntries(const std::string& path, std::uint64_t cluster_offset, std::size_t bytes) {
    const auto root = bytesAt(path, cluster_offset, bytes);
    int labels = 0;
    // Entries are 32 bytes, so a 512-byte cluster is read as 16 of them, the last at byte 480. The
    // scan looks at the given bytes only: it follows no chain and does not stop at an end marker,
    // so a label written too far back is counted too.
    for (std::size_t at = 0; at + 32 <= root.size(); at += 32) {
        const auto entry = decodeDirEntry(root, at);
        if (entry && entry->state == EntryState::InUse && entry->isVolumeLabel()) ++labels;
    }
    return labels;
}

TEST(FatLabels, Fat32LabelGoesIntoTheRootFoldersClusterOverTheOldLabel) {
    TempFolder folder;
    const std::string image = folder.file("disk.img");
    fatmainttest::copyImage(fatlibtest::fixture("fat-maint", "fat32-moved-root.img"), image);
    const auto boot = decodeBootSector(bytesAt(image, 0, 512));
    ASSERT_TRUE(boot);
    const auto layout = computeLayout(*boot).layout;
    ASSERT_TRUE(layout);
    // If the root lay in cluster 2, where it usually starts, a label written to a fixed cluster 2
    // would look right. The fixture has to keep the two apart for this test to prove anything.
    ASSERT_NE(layout->rootCluster, 2u);
    const std::uint64_t rootAt = *layout->clusterByteOffset(layout->rootCluster);
    const std::uint64_t cluster2At = *layout->clusterByteOffset(2);
    // Cluster 2 is kept as it was before the change, to be compared with its bytes afterwards.
    const auto cluster2 = bytesAt(image, cluster2At, layout->bytesPerCluster);
    ASSERT_EQ(labelEntries(image, rootAt, layout->bytesPerCluster), 1);  // OLDLABEL
    {
        WritableDisk disk(image, 512);
        fslog::ClearErrorLog();
        const powercut::DiskJournal journal;
        EXPECT_EQ(CFatEngine::WriteVolumeLabel(disk.handle, 0, "fat32", "New Label", 512), FatError::None)
            << fslog::ErrorLogText();
        // The entry and both boot sectors are on the medium before the answer.
        const powercut::DiskHistory history = journal.history(0);
        EXPECT_EQ(history.writes.size(), 3u);
        EXPECT_TRUE(powercut::FlushedAtEnd(history));
    }
    // The count stays at one: a new entry added beside OLDLABEL would make it two.
    EXPECT_EQ(labelEntries(image, rootAt, layout->bytesPerCluster), 1);
    EXPECT_EQ(bytesAt(image, cluster2At, layout->bytesPerCluster), cluster2);  // what lies there now is no root
    EXPECT_EQ(labelField(image, 0), "New Label  ");
    EXPECT_EQ(labelField(image, boot->backupBootSector), "New Label  ");
    // The condition asks whether the tool could be run at all, not whether it succeeded; without
    // the tools the byte checks above stand alone.
    if (const auto label = fatmainttest::runTool("fatlabel '" + image + "'")) {
        EXPECT_EQ(label->output, "New Label\n");
        const auto fsck = fatmainttest::runTool("fsck.fat -n '" + image + "'");
        EXPECT_EQ(fsck->status, 0) << fsck->output;
    }
}

TEST(FatLabels, Fat16LabelTakesTheFirstFreeEntryWhenThereIsNone) {
    TempFolder folder;
    const std::string image = folder.file("disk.img");
    fatmainttest::copyImage(fatlibtest::fixture("fat-maint", "fat16-files.img"), image);
    {
        WritableDisk disk(image, 512);
        // 64 * 2048 sectors of 512 bytes are 64 MiB. The volume is opened here only to learn where
        // its root directory starts.
        FatVolumePtr volume = fat_open_volume(disk.range(0, 64 * 2048));
        ASSERT_TRUE(volume);
        // mkfs.fat put a label entry first; make it a free one.
        const std::uint64_t rootAt = static_cast<std::uint64_t>(volume->info.root_dir_start) * 512;
        // Opening for both input and output keeps the file's contents; output alone would cut the
        // image to nothing.
        std::fstream raw(image, std::ios::binary | std::ios::in | std::ios::out);
        raw.seekp(static_cast<std::streamoff>(rootAt));
        // The first byte alone marks an entry as deleted. The other 31 bytes still hold the old
        // label, so the library must go by the marker and not by the label attribute that is left
        // behind it.
        raw.put(static_cast<char>(kDeletedMarker));
    }
    // The disk is opened again after the block has closed the volume and the raw stream, so the
    // changed byte is in the file before the library reads the root.
    WritableDisk disk(image, 512);
    EXPECT_EQ(CFatEngine::WriteVolumeLabel(disk.handle, 0, "FAT", "SIXTEEN", 512), FatError::None);
    EXPECT_EQ(CFatEngine::WriteFat32Label(disk.handle, 0, "WRONGKIND", 512), FatError::NotFat);  // no FAT32 here
    EXPECT_EQ(CFatEngine::WriteVolumeLabel(disk.handle, 0, "NTFS", "NOPE", 512), FatError::InvalidArgument);
    // This comes after both refused calls, so it also shows that neither WRONGKIND nor NOPE
    // reached the boot sector.
    EXPECT_EQ(labelField(image, 0), "SIXTEEN    ");
    if (const auto label = fatmainttest::runTool("fatlabel '" + image + "'")) {
        EXPECT_EQ(label->output, "SIXTEEN\n");
    }
}

TEST(FatLabels, Fat16LabelReusesTheLabelEntryBehindAFreeOne) {
    TempFolder folder;
    const std::string image = folder.file("disk.img");
    fatmainttest::copyImage(fatlibtest::fixture("fat-maint", "fat16-files.img"), image);
    std::uint64_t rootAt = 0;
    {
        WritableDisk disk(image, 512);
        FatVolumePtr volume = fat_open_volume(disk.range(0, 64 * 2048));
        ASSERT_TRUE(volume);
        rootAt = static_cast<std::uint64_t>(volume->info.root_dir_start) * 512;
    }
    // mkfs.fat put the label entry first and mtools left BLOCK.BIN deleted
    // in entry 3: move the label there, so a free entry comes before it.
    const auto label = bytesAt(image, rootAt, 32);
    // The test relies on entry 3, at byte 96 of the root, being free in the fixture. If the image
    // is made anew with other files, this stops the test before it overwrites a live entry.
    ASSERT_EQ(bytesAt(image, rootAt + 3 * 32, 1)[0], kDeletedMarker);
    {
        std::fstream raw(image, std::ios::binary | std::ios::in | std::ios::out);
        raw.seekp(static_cast<std::streamoff>(rootAt + 3 * 32));
        // The whole entry is copied to place 3 and only then is entry 0 marked deleted, which
        // leaves one live label with a free entry in front of it.
        raw.write(reinterpret_cast<const char*>(label.data()), 32);
        raw.seekp(static_cast<std::streamoff>(rootAt));
        raw.put(static_cast<char>(kDeletedMarker));
    }
    WritableDisk disk(image, 512);
    EXPECT_EQ(CFatEngine::WriteVolumeLabel(disk.handle, 0, "FAT16", "REUSED", 512), FatError::None)
        << fslog::ErrorLogText();
    // 512 * 32 bytes are the 512 entries of the root. A writer that took the first free entry
    // without looking further would leave two labels here, and entry 0 would no longer be marked
    // deleted.
    EXPECT_EQ(labelEntries(image, rootAt, 512 * 32), 1);
    EXPECT_EQ(bytesAt(image, rootAt, 1)[0], kDeletedMarker);
    const auto entry = decodeDirEntry(bytesAt(image, rootAt + 3 * 32, 32), 0);
    ASSERT_TRUE(entry);
    EXPECT_EQ(std::string(entry->name.begin(), entry->name.end()), "REUSED     ");
    EXPECT_EQ(labelField(image, 0), "REUSED     ");
    if (const auto tool = fatmainttest::runTool("fatlabel '" + image + "'")) {
        EXPECT_EQ(tool->output, "REUSED\n");
        const auto fsck = fatmainttest::runTool("fsck.fat -n '" + image + "'");
        EXPECT_EQ(fsck->status, 0) << fsck->output;
    }
}

TEST(FatLabels, FullFat16RootGetsNoLabelAndStaysAsItWas) {
    TempFolder folder;
    const std::string image = folder.file("disk.img");
    fatmainttest::makeSparseFile(image, 140000ull * 512);
    WritableDisk disk(image, 512);
    // The request sets no label, so the format puts its default NO NAME in the boot sector, which
    // the last check expects to find unchanged.
    FatFormatRequest request;
    request.device = &disk.device;
    request.handle = &disk.handle;
    request.length = 140000;
    request.end = 139999;
    request.type_name = "FAT16";
    ASSERT_EQ(CFatEngine().Format(request), FatError::None);
    FatVolumePtr volume = fat_open_volume(disk.range(0, 140000));
    ASSERT_TRUE(volume);
    const std::uint64_t rootAt = static_cast<std::uint64_t>(volume->info.root_dir_start) * 512;
    {
        std::fstream raw(image, std::ios::binary | std::ios::in | std::ios::out);
        raw.seekp(static_cast<std::streamoff>(rootAt));
        // All 512 entries of the root are filled, leaving neither a free entry nor an end marker.
        for (int i = 0; i < 512; ++i) {
            char entry[32] = {};
            // For i = 5 this gives F0000005TXT, exactly the 11 bytes of a name, and the closing
            // zero falls on byte 11. The attribute written next replaces it, so these two lines
            // must stay in this order. The start cluster and size stay zero, as for an empty file.
            std::snprintf(entry, sizeof entry, "F%07dTXT", i);  // the 8.3 name, no dot
            entry[11] = 0x20;
            raw.write(entry, 32);
        }
    }
    const auto root = bytesAt(image, rootAt, 512 * 32);
    fslog::ClearErrorLog();
    EXPECT_EQ(CFatEngine::WriteFat16Label(disk.handle, 0, "NOROOM", 512), FatError::NoLabelRoom);
    EXPECT_NE(fslog::ErrorLogText().find("no room for a volume label"), std::string::npos);
    // The refusal must come before anything is written: the root is compared byte for byte, and
    // the boot sector still has its old label.
    EXPECT_EQ(bytesAt(image, rootAt, 512 * 32), root);
    EXPECT_EQ(labelField(image, 0), "NO NAME    ");
}

}  // namespace

namespace {

// A root directory the disk does not return: the label is not written, and
// the answer says the disk cannot be read, not that the root is full.
TEST(FatLabels, AnUnreadableRootIsADiskThatCannotBeRead) {
    TempFolder folder;
    const std::string image = folder.file("disk.img");
    fatmainttest::copyImage(fatlibtest::fixture("fat-maint", "fat16-files.img"), image);
    const std::string before = fatmainttest::fileText(image);
    std::uint64_t rootAt = 0;
    {
        WritableDisk disk(image, 512);
        FatVolumePtr volume = fat_open_volume(disk.range(0, 64 * 2048));
        ASSERT_TRUE(volume);
        rootAt = static_cast<std::uint64_t>(volume->info.root_dir_start) * 512;
    }
    WritableDisk disk(image, 512);
    // Only reads that cover the root's first byte fail. Writes pass, so if the image is unchanged
    // at the end, it is because the library held back and not because the disk refused.
    platform::FailDeviceTransfersForTest([rootAt](bool write, std::uint64_t offset, std::size_t length) {
        return !write && offset <= rootAt && rootAt < offset + length;
    });
    fslog::ClearErrorLog();
    EXPECT_EQ(CFatEngine::WriteVolumeLabel(disk.handle, 0, "FAT16", "UNREAD", 512), FatError::ReadFailed);
    // The fault is removed before the checks, so it does not reach into later tests.
    platform::FailDeviceTransfersForTest(nullptr);
    const std::string log = fslog::ErrorLogText();
    EXPECT_NE(log.find("cannot be read"), std::string::npos) << log;
    EXPECT_EQ(log.find("no room"), std::string::npos) << log;
    EXPECT_EQ(fatmainttest::fileText(image), before);
}

}  // namespace

namespace {

// A label change on a disk that refuses a write or a flush, against the
// writes of a whole run (the root's entry, the boot sector, the FAT32
// backup): every message says what the whole image holds, and fsck.fat
// agrees.
struct LabelSweep {
    const char* image;
    const char* type;
};

// The two volumes give runs of different length: FAT16 has no backup boot sector and makes two
// writes, FAT32 makes three.
const LabelSweep kLabelSweeps[] = {{"fat16-files.img", "FAT16"}, {"fat32-moved-root.img", "FAT32"}};

std::ostream& operator<<(std::ostream& out, const LabelSweep& c) { return out << c.type; }

// Of the whole run's writes, which the image holds: 1 its bytes, 0 the
// original's, -1 neither; and whether it equals the original everywhere
// else.
struct Held {
    // Kept in the order of the run's writes, so index 0 is the root's entry, 1 the boot sector and
    // 2 the FAT32 backup.
    std::vector<int> writes;
    bool sameElsewhere = true;
};

// The label entry's time and date (bytes 22 to 25 of the entry that the
// first write changes) differ from run to run: they are left out.
bool sameEntrySector(std::string a, std::string b, const std::string& original) {
    // The first byte that differs from the original lies in the label's entry, and rounding down
    // to 32 finds where that entry starts. A difference at byte 100 gives entry 96, so bytes 118
    // to 121 are blanked in both copies.
    const auto entry = std::mismatch(b.begin(), b.end(), original.begin()).first - b.begin();
    const std::size_t time = static_cast<std::size_t>(entry) / 32 * 32 + 22;
    // If the write changed nothing, the mismatch is at the end of the sector: 512 + 22 + 4 is past
    // 512, and nothing is blanked.
    if (time + 4 <= a.size()) {
        std::fill_n(a.begin() + static_cast<std::ptrdiff_t>(time), 4, '\0');
        std::fill_n(b.begin() + static_cast<std::ptrdiff_t>(time), 4, '\0');
    }
    return a == b;
}

Held heldWrites(const std::string& image, const std::string& original, std::span<const writesweep::Write> writes) {
    Held held;
    for (const writesweep::Write& w : writes) {
        const std::string now = fatsweep::bytesUnder(image, std::span(&w, 1));
        const std::string before = fatsweep::bytesUnder(original, std::span(&w, 1));
        const std::string written(w.bytes.begin(), w.bytes.end());
        // The list is empty only for the first write, the root's entry, so only that one is
        // compared without its time. The boot sectors must match byte for byte.
        const bool isNew = held.writes.empty() ? sameEntrySector(now, written, before) : now == written;
        // The -1 stands for bytes that are neither version, such as a sector written in part.
        held.writes.push_back(isNew ? 1 : now == before ? 0 : -1);
    }
    std::ifstream a(image, std::ios::binary), b(original, std::ios::binary);
    std::vector<char> x(1 << 20), y(1 << 20);
    // Both files are read in steps of 1 MiB. For each write the original's bytes are laid over the
    // part that falls into the current step, so a write that crosses a step's border is left out
    // on both sides of it.
    for (std::uint64_t at = 0; a && b; at += x.size()) {
        a.read(x.data(), static_cast<std::streamsize>(x.size()));
        b.read(y.data(), static_cast<std::streamsize>(y.size()));
        // The places of the run's writes are judged above.
        for (const writesweep::Write& w : writes)
            for (std::uint64_t k = std::max(at, w.offset); k < std::min(at + x.size(), w.offset + w.bytes.size()); ++k)
                x[k - at] = y[k - at];
        // The last read may be short, so only the bytes it delivered are compared, not what an
        // earlier step left in the buffer. Unequal counts mean files of unequal length.
        if (a.gcount() != b.gcount() || !std::equal(x.begin(), x.begin() + a.gcount(), y.begin())) {
            held.sameElsewhere = false;
            break;
        }
    }
    return held;
}

// What a failed label change says the disk holds, as the run's writes it
// keeps: 1 the write, 0 the original, '*' either.
const std::pair<const char*, const char*> kLabelClaims[] = {
    {"The label was not changed.", "000"},
    {"The new label is written in the root folder, but the boot sector keeps the old one.", "100"},
    {"The new label is written, but the backup boot sector keeps the old one.", "110"},
    {"The disk did not confirm the new label entry in the root folder", "*00"},
    {"The disk did not confirm the label change", "***"},
};

class FatLabelSweep : public testing::TestWithParam<LabelSweep> {};

TEST_P(FatLabelSweep, EveryRefusedWriteAndUnconfirmedFlushIsToldAsWhatTheDiskHolds) {
    const LabelSweep c = GetParam();
    TempFolder folder;
    const std::string original = folder.file("original.img"), work = folder.file("work.img");
    fatmainttest::copyImage(fatlibtest::fixture("fat-maint", c.image), original);
    fatmainttest::copyImage(original, work);
    // Each run opens the disk anew and starts with an empty log, so it sees only the bytes in the
    // file, and the messages checked afterwards are its own.
    const auto label = [&] {
        WritableDisk disk(work, 512);
        fslog::ClearErrorLog();
        return CFatEngine::WriteVolumeLabel(disk.handle, 0, c.type, "NEW LABEL", 512);
    };
    std::vector<writesweep::Write> writes;
    {
        const writesweep::WriteJournal journal;
        const powercut::DiskJournal disks;
        ASSERT_EQ(label(), FatError::None) << fslog::ErrorLogText();
        // The writes of this undisturbed run are the yardstick for the whole sweep: they give the
        // sectors to refuse, the points to fail from and the bytes that count as new.
        writes = journal.writes();
        // The root's entry is on the medium before a boot sector names the
        // label, and everything before the success is told.
        const powercut::DiskHistory history = disks.history(0);
        // The root's write is recognised by the offset of the first write; any write elsewhere is
        // taken as a boot sector's.
        const auto root = [&](const writesweep::Write& w) { return w.offset == writes.front().offset; };
        EXPECT_TRUE(powercut::FlushedBetween(history, root, [&](const writesweep::Write& w) { return !root(w); }));
        EXPECT_TRUE(powercut::FlushedAtEnd(history));
    }
    ASSERT_EQ(writes.size(), std::string(c.type) == "FAT32" ? 3u : 2u);
    // Each landed write is turned into one with the original's bytes at the same place and laid
    // over the working image. That restores it without copying the whole image again for each
    // fault.
    const auto putBack = [&](std::span<const writesweep::Write> landed) {
        std::vector<writesweep::Write> old(landed.begin(), landed.end());
        for (writesweep::Write& w : old) {
            const std::string bytes = fatsweep::bytesUnder(original, std::span(&w, 1));
            w.bytes.assign(bytes.begin(), bytes.end());
        }
        fatsweep::layWrites(work, old);
    };
    // The recording run has changed the working image, so it is undone before the first fault is
    // tried.
    putBack(writes);
    // The caller installs the fault first and keeps it alive during the call. The image must equal
    // the original on entry, and the last step makes it so again for the next caller.
    const auto check = [&](const std::string& at) {
        FatError answer;
        std::vector<writesweep::Write> landed;
        {
            const writesweep::WriteJournal journal;
            answer = label();
            landed = journal.writes();
        }
        const std::string log = fslog::ErrorLogText();
        const Held held = heldWrites(work, original, writes);
        EXPECT_TRUE(held.sameElsewhere) << at << ": " << log;
        // A run that reports success must have left all the writes on the disk, whatever fault was
        // set.
        std::string expected = "111";
        if (answer != FatError::None) {
            std::size_t claimed = 0;
            for (const auto& [text, holds] : kLabelClaims)
                if (log.find(text) != std::string::npos) {
                    ++claimed;
                    expected = holds;
                }
            // Exactly one claim may match, or the expected state would depend on the table's
            // order. The two texts that begin with "The new label is written" part at the next
            // character, so neither contains the other.
            EXPECT_EQ(claimed, 1u) << at << ": " << log;
        }
        // The loop goes over the run's writes, not the claim's characters, so on FAT16 the third
        // character is not looked at. Even where a claim allows either state with '*', a mixed one
        // fails.
        for (std::size_t w = 0; w < writes.size(); ++w) {
            EXPECT_NE(held.writes[w], -1) << at << ", write " << w;
            if (expected[w] != '*') {
                EXPECT_EQ(held.writes[w], expected[w] - '0') << at << ", write " << w << ": " << log;
            }
        }
        if (const auto fsck = fatmainttest::runTool("fsck.fat -n '" + work + "'")) {
            // Only a label that the root and the boot sector do not share may be found.
            const bool apart = held.writes[0] != held.writes[1];
            EXPECT_TRUE(fsck->status == 0 || (apart && fsck->output.find("and different") != std::string::npos))
                << at << ": " << log << "\n"
                << fsck->output;
        }
        putBack(landed);
    };
    // Each sector that the whole run wrote is refused in turn, once alone and once with the
    // flushes failing as well, so a message about a refused write is also tried when nothing is
    // confirmed.
    for (const std::uint64_t sector : writesweep::WrittenSectors(writes, 512))
        for (const bool flushFails : {false, true}) {
            const writesweep::FailWritesTouching bad(sector, 512);
            std::optional<fatmainttest::FailFlushes> flush;
            // The fault is held in an optional so that it exists only in the second round, and
            // both faults end with the round.
            if (flushFails) flush.emplace(0, true);
            check("sector " + std::to_string(sector / 512) + " refusing writes" +
                  (flushFails ? ", flushes failing" : ""));
        }
    // With k = 0 no write gets through and with k = 1 only the root's entry does. The last value
    // refuses nothing, so the sweep also covers a run that should succeed.
    for (std::size_t k = 0; k <= writes.size(); ++k) {
        const writesweep::FailWritesFrom failing(k);
        check("writes refused from " + std::to_string(k));
    }
    // Here the writes themselves are not refused, so only the missing confirmation can make the
    // label change fail.
    const fatmainttest::FailFlushes flushes(0, true);
    check("flushes failing");
}

// The type serves as the test's name, so it must be unique in the table and made of letters and
// digits only.
INSTANTIATE_TEST_SUITE_P(Volumes, FatLabelSweep, testing::ValuesIn(kLabelSweeps),
                         [](const testing::TestParamInfo<LabelSweep>& info) { return std::string(info.param.type); });

}  // namespace
