// The encoders beside the decoders: what they write reads back the same, the
// label entry and time words follow the on-disk rules, and the boot program
// fits its place.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "format/fat/FatBootProgram.h"
#include "format/fat/FatBootSector.h"
#include "format/fat/FatDirEntry.h"
#include "format/fat/FatFsInfo.h"

namespace {

using namespace fat;

TEST(FatEncoders, BootSectorsOfBothKindsReadBackAsWritten) {
    // Each round fills the fields one kind uses and leaves the other kind's at 0. In particular
    // the 16-bit FAT size is 0 on FAT32, and sectorsPerFat() must then answer from the 32-bit
    // field.
    for (const bool fat32 : {false, true}) {
        BootSector b;
        b.jump = kBootJump;
        b.oemName = {'M', 'S', 'W', 'I', 'N', '4', '.', '1'};
        b.bytesPerSector = 4096;
        b.sectorsPerCluster = 8;
        b.reservedSectors = fat32 ? 32 : 1;
        b.numberOfFats = 2;
        b.rootEntries = fat32 ? 0 : 512;
        b.media = 0xF8;
        b.sectorsPerFat16 = fat32 ? 0 : 200;
        b.sectorsPerTrack = 63;
        b.heads = 255;
        b.hiddenSectors = 2048;
        b.totalSectors32 = 3000000;
        b.sectorsPerFat32 = fat32 ? 1234 : 0;
        b.rootCluster = fat32 ? 7 : 0;
        b.fsInfoSector = fat32 ? 1 : 0;
        b.backupBootSector = fat32 ? 6 : 0;
        b.extended.driveNumber = 0x80;
        b.extended.bootSignature = 0x29;
        b.extended.volumeId = 0xA1B2C3D4;
        b.extended.volumeLabel = {'L', 'A', 'B', 'E', 'L', ' ', ' ', ' ', ' ', ' ', ' '};
        b.extended.fileSystemType = {'F', 'A', 'T', std::uint8_t(fat32 ? '3' : '1'), std::uint8_t(fat32 ? '2' : '6'),
                                     ' ', ' ', ' '};
        b.endSignature = kBootEndSignature;
        // The filler makes bytes the encoder does not write recognisable afterwards.
        std::vector<std::uint8_t> sector(512, 0xCC);
        ASSERT_TRUE(encodeBootSector(b, sector));
        const auto back = decodeBootSector(sector);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->sectorsPerFat(), fat32 ? 1234u : 200u);
        if (fat32) {
            EXPECT_EQ(back->rootCluster, 7u);  // FAT16 keeps its label in those bytes
        }
        EXPECT_EQ(back->extended.volumeId, 0xA1B2C3D4u);
        EXPECT_EQ(back->extended.volumeLabel, b.extended.volumeLabel);
        EXPECT_EQ(back->extended.fileSystemType, b.extended.fileSystemType);
        EXPECT_EQ(back->hiddenSectors, 2048u);
        EXPECT_EQ(sector[kBootProgramOffset], 0xCC);  // no field: left alone
        // The fields end at byte 62 on FAT16 and at byte 90 on FAT32, so this is the first byte
        // after them in either layout.
        EXPECT_EQ(sector[fat32 ? 90 : 62], 0xCC);
    }
    // One byte short of a sector must be refused, not partly written.
    std::vector<std::uint8_t> tooShort(511);
    EXPECT_FALSE(encodeBootSector(BootSector{}, tooShort));
}

TEST(FatEncoders, FsInfoReadsBackAndKeepsZerosBetween) {
    FsInfo info{kFsInfoLeadSignature, kFsInfoStructSignature, 12345, 99, kFsInfoTrailSignature};
    // Unlike the boot sector, an FSInfo sector is written whole: the filler must be gone from the
    // reserved bytes, such as byte 4.
    std::vector<std::uint8_t> sector(512, 0xEE);
    ASSERT_TRUE(encodeFsInfo(info, sector));
    const auto back = decodeFsInfo(sector);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->signaturesValid());
    EXPECT_EQ(back->freeCount, 12345u);
    EXPECT_EQ(back->nextFree, 99u);
    EXPECT_EQ(sector[4], 0);
    // The trail signature is stored little-endian, which puts 0x55 0xAA in the last two bytes.
    EXPECT_EQ(sector[510], 0x55);
    EXPECT_EQ(sector[511], 0xAA);
}

TEST(FatEncoders, LabelEntriesAreCutPaddedAndTimedToTheEvenSecond) {
    const DirEntry longOne = volumeLabelEntry("ABCDEFGHIJKLMN", encodeDosDate(2024, 3, 9), encodeDosTime(17, 45, 37));
    EXPECT_EQ(std::string(longOne.name.begin(), longOne.name.end()), "ABCDEFGHIJK");
    // DOS times count two-second units, so 37 s is stored as 18 and reads back as 36 s.
    EXPECT_EQ(longOne.writeTime, 17 * 2048 + 45 * 32 + 18);
    // The year is stored as 44, counted from 1980, above 4 bits of month and 5 bits of day.
    EXPECT_EQ(longOne.writeDate, (2024 - 1980) * 512 + 3 * 32 + 9);
    std::vector<std::uint8_t> directory(64, 0xAB);
    const DirEntry shortOne = volumeLabelEntry("DATA", 0, 0);
    ASSERT_TRUE(encodeDirEntry(shortOne, directory, 32));
    // Offset 33 leaves 31 bytes of the 64, so the entry must be refused.
    EXPECT_FALSE(encodeDirEntry(shortOne, directory, 33));
    const auto back = decodeDirEntry(directory, 32);
    ASSERT_TRUE(back);
    EXPECT_EQ(std::string(back->name.begin(), back->name.end()), "DATA       ");
    EXPECT_TRUE(back->isVolumeLabel());
    EXPECT_EQ(back->firstCluster(true), 0u);
    EXPECT_EQ(back->size, 0u);
    EXPECT_EQ(directory[31], 0xAB);  // the entry before is untouched
    // Byte 12 held filler before, so a 0 shows that the encoder also clears bytes a label has no
    // use for.
    EXPECT_EQ(directory[32 + 12], 0);
}

TEST(FatEncoders, BootProgramPrintsItsNoticeFromWithinItsPlace) {
    std::vector<std::uint8_t> sector(512, 0);
    ASSERT_TRUE(writeBootProgram(sector));
    EXPECT_EQ(sector[0], 0xEB);
    // A short jump counts from the end of its own two bytes, so displacement plus 2 is the offset
    // it lands on, and that must be where the program starts.
    EXPECT_EQ(sector[1] + 2, static_cast<int>(kBootProgramOffset));
    // 28 bytes of code come before the text.
    const char* notice = reinterpret_cast<const char*>(sector.data() + kBootProgramOffset + 28);
    EXPECT_STREQ(notice, kNoLoaderNotice);
    // The program loads the notice's address (0x7C00 + its offset) into SI.
    EXPECT_EQ(sector[kBootProgramOffset + 4], 0xBE);
    // The operand is little-endian: the program begins at byte 90 and the text 28 bytes later,
    // giving 0x7C76. If the code grows or the program moves, the address must change with it.
    EXPECT_EQ(sector[kBootProgramOffset + 5] | sector[kBootProgramOffset + 6] << 8, 0x7C00 + 90 + 28);
    // Code, text and terminating zero fill 127 bytes together, which leaves 98 characters for the
    // notice.
    EXPECT_EQ(std::strlen(notice) + 1 + 28, 127u);
    EXPECT_EQ(sector[kBootProgramOffset + kBootProgramBytes - 1], 0);
}

}  // namespace
