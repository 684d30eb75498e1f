// Layouts written through the drive-layout calls, read back by our reader
// and, natively, by sfdisk and sgdisk.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "../support/PowerCut.h"
#include "PlatformTestData.h"
#include "platform/Device.h"
#include "platform/Volumes.h"
#include "platform/part/Mbr.h"

namespace platform {
namespace {

using testing::ScopedImages;

// Sector size for the images here, apart from the 4096-byte test, which passes its own size.
constexpr std::uint64_t kSector = 512;

// The output of a shell command, natively; nullopt where Linux tools cannot run.
std::optional<std::string> toolOutput(const std::string& command) {
#if defined(_WIN32)
    (void)command;
    // Callers treat an empty result as a reason to skip the comparison with the tool, so the rest
    // of the test still runs.
    return std::nullopt;
#else
    std::string text;
    // Standard error is merged in, so a complaint from the tool shows up in the text that a
    // failing expectation prints.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return std::nullopt;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) text += buffer;
    // The exit status is not used: a command that starts and then fails still yields its text, and
    // the callers judge by that.
    pclose(pipe);
    return text;
#endif
}

// sfdisk --dump without its header: "start=..., size=..., type=..." per line.
std::optional<std::string> sfdiskEntries(const std::string& image) {
    const auto dump = toolOutput("sfdisk --dump '" + image + "'");
    if (!dump) return std::nullopt;
    std::istringstream in(*dump);
    std::string entries;
    for (std::string line; std::getline(in, line);) {
        // Partition lines read "name : fields"; header lines such as "label: dos" have no space
        // before the colon and are skipped.
        const auto colon = line.find(" : ");
        if (colon == std::string::npos) continue;
        std::string fields = line.substr(colon + 3);
        std::string compact;
        // sfdisk pads its numbers into columns. Without the blanks, "start=        2048, size=
        // 16384, type=6" becomes "start=2048,size=16384,type=6", which does not depend on the
        // column width.
        for (char c : fields)
            if (c != ' ') compact += c;
        entries += compact + "\n";
    }
    return entries;
}

// Takes sectors and stores bytes, except for hidden, which stays in sectors. The caller supplies
// hidden because its base differs: a primary or extended entry gives its own start, a link its
// distance from the extended partition, and a logical partition its distance from its EBR.
PartitionInformationEx mbrEntry(std::uint64_t start, std::uint64_t sectors, std::uint8_t type, std::uint32_t hidden) {
    PartitionInformationEx e;
    e.StartingOffset = start * kSector;
    e.PartitionLength = sectors * kSector;
    e.RewritePartition = true;
    e.Mbr.PartitionType = type;
    e.Mbr.RecognizedPartition = isRecognizedPartition(type);
    e.Mbr.HiddenSectors = hidden;
    return e;
}

// Does not cut the entry list to PartitionCount, unlike the reader in the layout read tests:
// callers go on to fill entries behind the count before they write the layout back.
DriveLayoutInformationEx readLayout(const DeviceHandle& disk) {
    DriveLayoutInformationEx layout;
    EXPECT_TRUE(DiskGetDriveLayoutEx(disk, layout)) << GetLastError();
    return layout;
}

TEST(MbrLayoutWrite, RemovingAMiddleLogicalPartitionRelinksTheChain) {
    const auto copy = testing::TempImage::copyOf("mbr-sfdisk");
    const ScopedImages images(copy.path());
    const auto disk = OpenDevice(physicalDriveName(0), kGenericRead | kGenericWrite);
    auto layout = readLayout(disk);
    // Four entries of sector 0 and three EBR groups at 4, 8 and 12. In each group the first slot
    // is the logical partition and the second the link to the next EBR, so the indexes below
    // depend on this count.
    ASSERT_EQ(layout.PartitionCount, 16u);
    // Drop the EBR group at 8: the previous link takes its link, later groups move down.
    layout.PartitionEntry[5] = layout.PartitionEntry[9];
    for (std::size_t i = 8; i < 12; ++i) layout.PartitionEntry[i] = layout.PartitionEntry[i + 4];
    layout.PartitionCount = 12;
    ASSERT_TRUE(DiskSetDriveLayoutEx(disk, layout)) << GetLastError();

    const auto back = readLayout(disk);
    ASSERT_EQ(back.PartitionCount, 12u);
    EXPECT_EQ(back.PartitionEntry[8].StartingOffset, 139264u * kSector);
    // Numbers close up after the removal: two primaries take 1 and 2, the logical partition at
    // 36864 takes 3, and the one at 139264 follows as 4.
    EXPECT_EQ(back.PartitionEntry[8].PartitionNumber, 4u);
    EXPECT_EQ(back.Mbr.Signature, 0x5EED0001u);
    if (const auto entries = sfdiskEntries(copy.path())) {
        EXPECT_EQ(*entries,
                  "start=2048,size=16384,type=6,bootable\n"
                  "start=18432,size=16384,type=7\n"
                  "start=34816,size=227328,type=5\n"
                  "start=36864,size=81920,type=b\n"
                  "start=139264,size=16384,type=83\n");
    }
    // Bytes 82 to 89 of a FAT32 boot sector hold its type label, so finding it shows that
    // relinking the chain did not write over the start of the neighbouring partition.
    const auto fat32Boot = testing::fileBytes(copy.path(), 36864 * kSector, kSector);
    EXPECT_EQ(std::string(fat32Boot.begin() + 82, fat32Boot.begin() + 90), "FAT32   ") << "data left alone";
}

TEST(MbrLayoutWrite, AddedLogicalPartitionGetsItsEbrAndALetter) {
    const auto copy = testing::TempImage::copyOf("mbr-sfdisk");
    const ScopedImages images(copy.path());
    std::uint32_t arrivedMask = 0;
    SetVolumeChangeListener([&](std::uint32_t event, std::uint32_t mask) {
        // Masks are merged, so a letter announced for another volume would remain visible in the
        // final comparison.
        if (event == kDbtDeviceArrival) arrivedMask |= mask;
    });
    const auto disk = OpenDevice(physicalDriveName(0), kGenericRead | kGenericWrite);
    auto layout = readLayout(disk);
    const std::uint64_t start = 160000, count = 20000;
    // Slot 13 is the link of the last EBR. The new EBR sits 63 sectors ahead of the data, at
    // 159937; the link covers it and the data, 20063 sectors in all, and its hidden count is
    // 159937 - 34816 = 125121.
    layout.PartitionEntry[13] = mbrEntry(start - 63, count + 63, 0x05, static_cast<std::uint32_t>(start - 63 - 34816));
    // Slot 16 opens a new group, so the count has to rise by a full four, from 16 to 20, even
    // though one slot of it is used.
    layout.PartitionEntry[16] = mbrEntry(start, count, 0x07, 63);
    layout.PartitionCount = 20;
    ASSERT_TRUE(DiskSetDriveLayoutEx(disk, layout)) << GetLastError();
    SetVolumeChangeListener({});

    const auto back = readLayout(disk);
    ASSERT_EQ(back.PartitionCount, 20u);
    EXPECT_EQ(back.PartitionEntry[16].StartingOffset, start * kSector);
    EXPECT_EQ(back.PartitionEntry[16].Mbr.HiddenSectors, 63u);
    EXPECT_EQ(back.PartitionEntry[16].PartitionNumber, 6u);
    // Bit 0 stands for A, so H is bit 7 and the mask 0x80. Equality also rules out an arrival for
    // a second letter.
    EXPECT_EQ(arrivedMask, 1u << ('H' - 'A')) << "the new volume takes the next free letter";
    if (const auto entries = sfdiskEntries(copy.path())) {
        EXPECT_NE(entries->find("start=160000,size=20000,type=7\n"), std::string::npos) << *entries;
    }
}

TEST(MbrLayoutWrite, RefusesWhatTheDiskCannotHold) {
    const auto copy = testing::TempImage::copyOf("mbr-sfdisk");
    const ScopedImages images(copy.path());
    const auto before = testing::fileBytes(copy.path(), 0, kSector);
    const auto disk = OpenDevice(physicalDriveName(0), kGenericRead | kGenericWrite);
    auto layout = readLayout(disk);
    // MBR entries come in groups of four, so a count of 6 is refused whatever the entries hold.
    layout.PartitionCount = 6;
    EXPECT_FALSE(DiskSetDriveLayoutEx(disk, layout));
    EXPECT_EQ(GetLastError(), kErrorInvalidParameter);
    layout.PartitionCount = 16;
    // The valid count is back, leaving the length as the one thing wrong: 2^28 bytes are 256 MiB,
    // on an image of 128 MiB.
    layout.PartitionEntry[1].PartitionLength = (1ULL << 28);
    EXPECT_FALSE(DiskSetDriveLayoutEx(disk, layout)) << "beyond the end of the disk";
    // Neither refused call may have touched sector 0.
    EXPECT_EQ(testing::fileBytes(copy.path(), 0, kSector), before);
    const auto readOnly = OpenDevice(physicalDriveName(0), kGenericRead);
    // The layout passed in was just read from the same disk, so its contents give no ground for
    // refusal; the missing write access does.
    EXPECT_FALSE(DiskSetDriveLayoutEx(readOnly, readLayout(readOnly)));
    EXPECT_EQ(GetLastError(), kErrorAccessDenied);
}

TEST(MbrLayoutWrite, NewDiskWithPrimaryExtendedAndLogicalsThroughTheOlderCall) {
    const auto blank = testing::TempImage::blank(64 << 20);
    const ScopedImages images(blank.path());
    const auto disk = OpenDevice(physicalDriveName(0), kGenericRead | kGenericWrite);
    CreateDiskInformation create;
    create.Mbr.Signature = 0x12345678;
    ASSERT_TRUE(DiskCreateDisk(disk, create));
    DriveLayoutInformation layout;
    layout.Signature = 0x12345678;
    layout.PartitionCount = 12;
    // Sets no hidden sectors, so the values checked further down have to be worked out by the
    // layout calls from the starts and the grouping.
    const auto put = [&](std::size_t i, std::uint64_t start, std::uint64_t sectors, std::uint8_t type) {
        auto& e = layout.PartitionEntry[i];
        e.StartingOffset = start * kSector;
        e.PartitionLength = sectors * kSector;
        e.PartitionType = type;
        e.RewritePartition = true;
    };
    put(0, 2048, 20480, 0x07);
    put(1, 22528, 100000, 0x05);
    put(4, 22528 + 63, 30000, 0x06);
    put(5, 60000, 40000, 0x05);
    // The data begins 63 sectors after its EBR at 60000 and ends at 60063 + 39937 = 100000,
    // exactly where the link in slot 5 ends.
    put(8, 60063, 39937, 0x0B);
    ASSERT_TRUE(DiskSetDriveLayout(disk, layout)) << GetLastError();
    DriveLayoutInformation back;
    ASSERT_TRUE(DiskGetDriveLayout(disk, back));
    EXPECT_EQ(back.PartitionCount, 12u);
    EXPECT_EQ(back.Signature, 0x12345678u);
    EXPECT_EQ(back.PartitionEntry[8].StartingOffset, 60063u * kSector);
    EXPECT_EQ(back.PartitionEntry[8].HiddenSectors, 63u);
    // A link counts from the extended partition, 60000 - 22528 = 37472, whereas the logical
    // partition above counts 63 from its own EBR.
    EXPECT_EQ(back.PartitionEntry[5].HiddenSectors, 60000u - 22528u);
    if (const auto entries = sfdiskEntries(blank.path())) {
        EXPECT_EQ(*entries,
                  "start=2048,size=20480,type=7\n"
                  "start=22528,size=100000,type=5\n"
                  "start=22591,size=30000,type=6\n"
                  "start=60063,size=39937,type=b\n");
    }
}

// An MBR table as the disk holds it after a power cut: the partitions it
// leads to (primaries, and the logical ones of a chain read from its
// extended entry), and whether that chain is whole: an EBR with its mark at
// the extended partition's first sector and at every link, and no loop.
struct ReadTable {
    // Absolute start sector and length. Both make up the identity, so a partition that kept its
    // start but changed its length counts as a different one.
    std::set<std::pair<std::uint64_t, std::uint64_t>> partitions;
    // Stays true for a table without an extended partition, as there is no chain to break.
    bool chainWhole = true;
    friend bool operator==(const ReadTable&, const ReadTable&) = default;
};

// The image `path` with `writes` laid over it in their order, read a sector
// at a time.
class ReplayedDisk {
public:
    ReplayedDisk(const std::string& path, const std::vector<writesweep::Write>& writes)
        : file_(path, std::ios::binary) {
        // The writes are cut into sector pieces and stored by sector number, so where two of them
        // hit the same sector the later one wins. The image file itself is not changed.
        for (const auto& w : powercut::SplitWrites(writes, kSector)) sectors_[w.offset / kSector] = w.bytes;
    }
    std::vector<std::uint8_t> sector(std::uint64_t lba) {
        if (const auto it = sectors_.find(lba); it != sectors_.end()) return it->second;
        std::vector<std::uint8_t> bytes(kSector, 0);
        // A read that ran past the end leaves the stream in a failed state, in which the next seek
        // would do nothing. Bytes that could not be read stay zero from the initialisation above.
        file_.clear();
        file_.seekg(static_cast<std::streamoff>(lba * kSector));
        file_.read(reinterpret_cast<char*>(bytes.data()), kSector);
        return bytes;
    }

private:
    std::ifstream file_;
    std::map<std::uint64_t, std::vector<std::uint8_t>> sectors_;
};

// Follows the chain directly from the sectors, without the layout calls under test, so that an
// error in their reader cannot hide one in their writer.
ReadTable readTable(ReplayedDisk& disk) {
    ReadTable table;
    const auto mbr = part::decodeBootRecord(disk.sector(0));
    // Without a boot mark the disk has no table: no partitions, and a chain that counts as whole.
    // A blank disk gives this result.
    if (!mbr || !mbr->bootMark) return table;
    const part::MbrEntry* extended = nullptr;
    for (const auto& e : mbr->entries) {
        // The first extended entry wins and a later one is ignored. The pointer refers into mbr,
        // which therefore has to outlive the loop below.
        if (part::isExtendedType(e.type) && e.start != 0) extended = extended ? extended : &e;
        else if (e.type != 0) table.partitions.insert({e.start, e.sectors});
    }
    std::set<std::uint64_t> seen;
    for (std::uint64_t ebr = extended ? extended->start : 0; ebr != 0;) {
        const auto record = part::decodeBootRecord(disk.sector(ebr));
        // A failed insert means that this EBR was visited before, so the check also ends a chain
        // that loops. Partitions found up to the break are kept.
        if (!seen.insert(ebr).second || !record || !record->bootMark) {
            table.chainWhole = false;
            break;
        }
        const auto& [logical, link, third, fourth] = record->entries;
        // The two entries count from different bases. With the extended partition at 10240, a link
        // of 6144 leads to the EBR at 16384, and a logical start of 2048 there gives sector 18432.
        if (logical.type != 0) table.partitions.insert({ebr + logical.start, logical.sectors});
        ebr = part::isExtendedType(link.type) && link.start != 0 ? extended->start + link.start : 0;
    }
    return table;
}

// A primary partition and an extended one that ends with its third logical
// partition, free space behind it.
void threeLogicalsThenFree(DriveLayoutInformationEx& layout) {
    layout.PartitionStyle = kPartitionStyleMbr;
    layout.Mbr.Signature = 0x5eed97;
    layout.PartitionEntry[0] = mbrEntry(2048, 8192, 0x07, 2048);
    // Ends at 10240 + 18432 = 28672, the same sector at which the third logical partition ends
    // (24576 + 4096), so nothing can be added without growing it.
    layout.PartitionEntry[1] = mbrEntry(10240, 18432, 0x05, 10240);
    layout.PartitionEntry[4] = mbrEntry(12288, 4096, 0x06, 2048);
    // Each EBR lies 2048 sectors ahead of its data, so the link's 6144 sectors cover that gap and
    // the 4096 sectors of the partition.
    layout.PartitionEntry[5] = mbrEntry(16384, 6144, 0x05, 16384 - 10240);
    layout.PartitionEntry[8] = mbrEntry(18432, 4096, 0x06, 2048);
    layout.PartitionEntry[9] = mbrEntry(22528, 6144, 0x05, 22528 - 10240);
    layout.PartitionEntry[12] = mbrEntry(24576, 4096, 0x06, 2048);
    layout.PartitionCount = 16;
}

// Layout writes of the MBR, each journalled and replayed in every state a
// power cut may leave: each holds every partition the old and the new table
// both hold, and none that neither holds, in a whole chain (no link to a
// sector that holds no EBR): the old table, the new one, or one between.
TEST(MbrLayoutWrite, EveryPowerCutKeepsEveryPartitionBothTablesHold) {
    const struct {
        const char* name;
        const char* image;  // an empty name: a blank disk of 64 MiB
        // Edits the layout read from the disk, or a default one if the disk is blank and has no
        // preparatory layout.
        std::function<void(DriveLayoutInformationEx&)> change;
        std::function<void(DriveLayoutInformationEx&)> before = {};  // written first, not journalled
        // False where no order of single-sector steps keeps them all: a cut
        // then leaves a whole chain of no partition the old table did not
        // hold.
        bool keepsAll = true;
    } cases[] = {
        // The extended partition grows over the free space behind it for a
        // new logical partition: its entry in sector 0 changes, and the link
        // of the last EBR would lead out of it until it has.
        {"a logical partition behind the extended partition, which grows", "",
         [](DriveLayoutInformationEx& layout) {
             // The new end is 40960 + 8192 = 49152, the end of the added logical partition; the
             // start stays, so the existing links keep their meaning.
             layout.PartitionEntry[1] = mbrEntry(10240, 40960 + 8192 - 10240, 0x05, 10240);
             layout.PartitionEntry[13] = mbrEntry(40960 - 63, 8192 + 63, 0x05, 40960 - 63 - 10240);
             layout.PartitionEntry[16] = mbrEntry(40960, 8192, 0x07, 63);
             layout.PartitionCount = 20;
         },
         threeLogicalsThenFree},
        // The same disk, its extended partition grown and shrunk back.
        {"the last logical partition removed, the extended partition shrunk", "",
         [](DriveLayoutInformationEx& layout) {
             // Ends at sector 22528, where the second logical partition ends and the third EBR
             // began. Slot 9, the link to that EBR, has to go as well or it would point outside.
             layout.PartitionEntry[1] = mbrEntry(10240, 22528 - 10240, 0x05, 10240);
             for (std::size_t i : {9, 12, 13, 14, 15}) layout.PartitionEntry[i] = PartitionInformationEx{};
             layout.PartitionCount = 12;
         },
         threeLogicalsThenFree},
        {"a logical partition added at the chain's end", "mbr-sfdisk",
         [](DriveLayoutInformationEx& layout) {
             layout.PartitionEntry[13] = mbrEntry(160000 - 63, 20063, 0x05, 160000 - 63 - 34816);
             layout.PartitionEntry[16] = mbrEntry(160000, 20000, 0x07, 63);
             layout.PartitionCount = 20;
         }},
        {"a middle logical partition removed", "mbr-sfdisk",
         [](DriveLayoutInformationEx& layout) {
             layout.PartitionEntry[5] = layout.PartitionEntry[9];
             for (std::size_t i = 8; i < 12; ++i) layout.PartitionEntry[i] = layout.PartitionEntry[i + 4];
             layout.PartitionCount = 12;
         }},
        // The extended partition's first sector moves to the second EBR,
        // whose link counts from it: no single-sector step is safe.
        {"the first logical partition removed, the extended partition starting at the second EBR",
         "mbr-sfdisk",
         [](DriveLayoutInformationEx& layout) {
             // A reference, so the entry changes in place. The end is worked out from the old
             // start and length before either is overwritten, and stays where it was.
             auto& extended = layout.PartitionEntry[2];
             const std::uint64_t start = layout.PartitionEntry[5].StartingOffset;
             const std::uint64_t end = extended.StartingOffset + extended.PartitionLength;
             extended.StartingOffset = start;
             extended.PartitionLength = end - start;
             // Source and target ranges overlap, so the copy must run upwards: group 8 is moved to
             // 4 before group 12 is moved onto 8.
             for (std::size_t i = 4; i < 12; ++i) layout.PartitionEntry[i] = layout.PartitionEntry[i + 4];
             layout.PartitionCount = 12;
         },
         {},
         false},
        {"a new table with an extended partition on a blank disk", "",
         [](DriveLayoutInformationEx& layout) {
             // Nothing is read from the blank disk in this case, so the style and signature have
             // to be set here.
             layout.PartitionStyle = kPartitionStyleMbr;
             layout.Mbr.Signature = 0x12345678;
             layout.PartitionEntry[0] = mbrEntry(2048, 20480, 0x07, 2048);
             layout.PartitionEntry[1] = mbrEntry(22528, 100000, 0x05, 22528);
             layout.PartitionEntry[4] = mbrEntry(22528 + 63, 30000, 0x06, 63);
             layout.PartitionEntry[5] = mbrEntry(60000, 40000, 0x05, 60000 - 22528);
             layout.PartitionEntry[8] = mbrEntry(60063, 39937, 0x0B, 63);
             layout.PartitionCount = 12;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Two equal images: the original keeps the old table and serves as the base for each
        // replay, while the copy receives the journalled write and ends with the new table.
        const auto original = *c.image ? testing::TempImage::copyOf(c.image) : testing::TempImage::blank(64 << 20);
        const auto copy = *c.image ? testing::TempImage::copyOf(c.image) : testing::TempImage::blank(64 << 20);
        if (c.before) {
            // Both images get the preparatory layout, otherwise replaying the journal of one over
            // the other would start from a different disk.
            for (const auto* image : {&original, &copy}) {
                const ScopedImages images(image->path());
                const auto disk = OpenDevice(physicalDriveName(0), kGenericRead | kGenericWrite);
                DriveLayoutInformationEx layout;
                c.before(layout);
                ASSERT_TRUE(DiskSetDriveLayoutEx(disk, layout)) << GetLastError();
            }
        }
        powercut::DiskHistory history;
        {
            const ScopedImages images(copy.path());
            const auto disk = OpenDevice(physicalDriveName(0), kGenericRead | kGenericWrite);
            DriveLayoutInformationEx layout;
            if (*c.image || c.before) layout = readLayout(disk);
            c.change(layout);
            // Created after the layout has been read and changed, so it records the write under
            // test, and it must still exist when the history is taken from it.
            const powercut::DiskJournal journal;
            ASSERT_TRUE(DiskSetDriveLayoutEx(disk, layout)) << GetLastError();
            history = journal.history(0);
        }
        ReplayedDisk oldDisk(original.path(), {}), newDisk(copy.path(), {});
        const ReadTable before = readTable(oldDisk), after = readTable(newDisk);
        // The finished table has to be sound before it can serve as the measure for the states in
        // between.
        ASSERT_TRUE(after.chainWhole);
        // When the call returns, its last writes must have been flushed, or a power cut after a
        // reported success could still lose the new table.
        ASSERT_TRUE(powercut::FlushedAtEnd(history));
        const auto cuts = powercut::EveryCut(history, kSector);
        // Without this check an empty list would let the loop below pass without having tested a
        // single cut.
        ASSERT_FALSE(cuts.empty()) << "too many writes between two flushes";
        for (const auto& replay : cuts) {
            SCOPED_TRACE("a cut after flush " + std::to_string(replay.interval));
            ReplayedDisk cut(original.path(), replay.writes);
            const ReadTable table = readTable(cut);
            // The plain old or new table is acceptable as it stands; the checks below are for
            // mixtures of the two.
            if (table == before || table == after) continue;
            EXPECT_TRUE(table.chainWhole) << "the table names an EBR not yet on the disk";
            // In a mixture a partition may come from either table, but where keepsAll is false it
            // must come from the old one.
            for (const auto& partition : table.partitions)
                EXPECT_TRUE(before.partitions.count(partition) || (c.keepsAll && after.partitions.count(partition)))
                    << "a partition at " << partition.first << " that "
                    << (c.keepsAll ? "neither table holds" : "the old table does not hold");
            if (!c.keepsAll) continue;
            // Partitions being added or removed may be present or absent in between; those found
            // in both tables with the same start and length must be there.
            for (const auto& partition : before.partitions) {
                if (after.partitions.count(partition)) {
                    EXPECT_TRUE(table.partitions.count(partition)) << "the partition at " << partition.first << " lost";
                }
            }
        }
    }
}

// Takes sectors of the given size and stores bytes. The partition id is left unset, and the name
// must fit the fixed array, since the copy does not check its length.
PartitionInformationEx gptEntry(std::uint64_t start, std::uint64_t sectors, const Guid& type, std::u16string name,
                                std::uint64_t bytesPerSector = kSector) {
    PartitionInformationEx e;
    e.PartitionStyle = kPartitionStyleGpt;
    e.StartingOffset = start * bytesPerSector;
    e.PartitionLength = sectors * bytesPerSector;
    e.RewritePartition = true;
    e.Gpt.PartitionType = type;
    std::copy(name.begin(), name.end(), e.Gpt.Name.begin());
    return e;
}

TEST(GptLayoutWrite, BothCopiesAndTheProtectiveMbrSatisfySgdisk) {
    const auto blank = testing::TempImage::blank(32 << 20);
    const ScopedImages images(blank.path());
    const auto disk = OpenDevice(physicalDriveName(0), kGenericRead | kGenericWrite);
    CreateDiskInformation create;
    create.PartitionStyle = kPartitionStyleGpt;
    create.Gpt.DiskId = *parseGuid("11111111-2222-3333-4444-555555555555");
    create.Gpt.MaxPartitionCount = 128;
    ASSERT_TRUE(DiskCreateDisk(disk, create));
    auto layout = readLayout(disk);
    ASSERT_EQ(layout.PartitionStyle, kPartitionStyleGpt);
    EXPECT_EQ(layout.PartitionCount, 0u);
    // Sector 0 holds the protective MBR, sector 1 the header, and 128 entries of 128 bytes fill 32
    // more, so sector 34 is the first usable one.
    EXPECT_EQ(layout.Gpt.StartingUsableOffset, 34u * kSector);
    layout.PartitionEntry[0] = gptEntry(2048, 8192, kPartitionSystemGuid, u"EFI system partition");
    layout.PartitionEntry[1] = gptEntry(10240, 32768, kPartitionMsftReservedGuid, u"Microsoft reserved partition");
    layout.PartitionEntry[2] = gptEntry(43008, 20480, kPartitionBasicDataGuid, u"Basic data partition");
    layout.PartitionCount = 3;
    ASSERT_TRUE(DiskSetDriveLayoutEx(disk, layout)) << GetLastError();

    const auto back = readLayout(disk);
    ASSERT_EQ(back.PartitionCount, 3u);
    EXPECT_EQ(back.Gpt.DiskId, create.Gpt.DiskId);
    EXPECT_EQ(back.PartitionEntry[2].StartingOffset, 43008u * kSector);
    // The entries were written without an id, so the layout call must have assigned one.
    EXPECT_FALSE(back.PartitionEntry[2].Gpt.PartitionId.isNull());
    EXPECT_EQ(std::u16string(back.PartitionEntry[1].Gpt.Name.data()), u"Microsoft reserved partition");

    if (const auto verify = toolOutput("sgdisk -v '" + blank.path() + "'")) {
        EXPECT_NE(verify->find("No problems found"), std::string::npos) << *verify;
    }
    if (const auto print = toolOutput("sgdisk -p '" + blank.path() + "'")) {
        EXPECT_NE(print->find("11111111-2222-3333-4444-555555555555"), std::string::npos) << *print;
        // sgdisk prints the last sector inclusively: 43008 + 20480 - 1 = 63487.
        EXPECT_NE(print->find("3           43008           63487"), std::string::npos) << *print;
    }
}

TEST(GptLayoutWrite, EntriesOutsideTheUsableSectorsAreRefused) {
    const auto copy = testing::TempImage::copyOf("gpt-sgdisk");
    const ScopedImages images(copy.path());
    const auto disk = OpenDevice(physicalDriveName(0), kGenericRead | kGenericWrite);
    auto layout = readLayout(disk);
    // The image holds three partitions, so slot 3 is the first free one and the existing entries
    // stay as read. The new entry would run up to sector 131079.
    layout.PartitionEntry[3] = gptEntry(131060, 20, kPartitionBasicDataGuid, u"past the end");
    layout.PartitionCount = 4;
    EXPECT_FALSE(DiskSetDriveLayoutEx(disk, layout));
    EXPECT_EQ(GetLastError(), kErrorInvalidParameter);
}

TEST(GptLayoutWrite, FourKilobyteSectorsCountInTheirOwnUnits) {
    const auto blank = testing::TempImage::blank(16 << 20);
    // The suffix makes the image appear as a disk with 4096-byte sectors; the path without it is
    // used further down to read the file directly.
    const ScopedImages images(blank.path() + "@4096");
    const auto disk = OpenDevice(physicalDriveName(0), kGenericRead | kGenericWrite);
    DiskGeometryEx geometry;
    ASSERT_TRUE(DiskGetDriveGeometryEx(disk, geometry));
    EXPECT_EQ(geometry.Geometry.BytesPerSector, 4096u);
    CreateDiskInformation create;
    create.PartitionStyle = kPartitionStyleGpt;
    ASSERT_TRUE(DiskCreateDisk(disk, create));
    auto layout = readLayout(disk);
    // The 16384 bytes of entries take 4 sectors of 4096 bytes, not 32, so the usable area starts
    // at sector 6.
    EXPECT_EQ(layout.Gpt.StartingUsableOffset, 6u * 4096) << "LBA 2 plus four sectors of entries";
    layout.PartitionEntry[0] = gptEntry(256, 1024, kPartitionBasicDataGuid, u"data", 4096);
    layout.PartitionCount = 1;
    ASSERT_TRUE(DiskSetDriveLayoutEx(disk, layout)) << GetLastError();
    const auto back = readLayout(disk);
    ASSERT_EQ(back.PartitionCount, 1u);
    EXPECT_EQ(back.PartitionEntry[0].StartingOffset, 256u * 4096);
    // LBA 1 is byte 4096 here. A writer that assumed 512-byte sectors would have put the signature
    // at byte 512.
    const auto header = testing::fileBytes(blank.path(), 4096, 8);
    EXPECT_EQ(std::string(header.begin(), header.end()), "EFI PART");
    // The backup header belongs in the last sector of the disk, one full 4096-byte sector before
    // the end.
    const auto backup = testing::fileBytes(blank.path(), (16 << 20) - 4096, 8);
    EXPECT_EQ(std::string(backup.begin(), backup.end()), "EFI PART");
}

TEST(DeleteLayout, LeavesARawDisk) {
    const auto copy = testing::TempImage::copyOf("gpt-sgdisk");
    const ScopedImages images(copy.path());
    const auto disk = OpenDevice(physicalDriveName(0), kGenericRead | kGenericWrite);
    ASSERT_TRUE(DiskDeleteDriveLayout(disk));
    // Reading the layout must still succeed on a disk without a table; the raw style and a count
    // of zero express its absence, not an error.
    const auto layout = readLayout(disk);
    EXPECT_EQ(layout.PartitionStyle, kPartitionStyleRaw);
    EXPECT_EQ(layout.PartitionCount, 0u);
}

}  // namespace
}  // namespace platform
