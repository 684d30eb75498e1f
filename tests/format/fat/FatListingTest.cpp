// Whole-volume listings through the decoders against fls, and the layout
// against fsck.fat, on images made by mkfs.fat + mtools and by Windows.
#include "FatImage.h"

#include <gtest/gtest.h>

#include <cctype>
#include <stdexcept>

namespace {

using fattest::FatImage;
using fattest::fixturePath;
using fattest::readText;

// Names without extension, because the tests add .img, .fsck or .fls to reach the image and its
// reference outputs.
const char* const kMadeImages[] = {"fat16-512", "fat16-4096", "fat32-512", "fat32-4096"};

// The number right before `label` ("512 bytes per logical sector") or, when
// `label` ends in a blank, right after it ("Data area starts at byte 43008").
std::uint64_t fsckFigure(const std::string& text, const std::string& label) {
    const auto at = text.find(label);
    if (at == std::string::npos) throw std::runtime_error("fsck output lacks " + label);
    // stoull stops at the first character that is not a digit, so the text after the figure does
    // no harm.
    if (label.back() == ' ') return std::stoull(text.substr(at + label.size()));
    // Walks back from the label over digits and blanks. The slice may start with blanks, as in "
    // 2048", and stoull skips those.
    auto begin = at;
    while (begin > 0 && (std::isdigit(static_cast<unsigned char>(text[begin - 1])) || text[begin - 1] == ' ')) --begin;
    return std::stoull(text.substr(begin, at - begin));
}

class MadeImage : public ::testing::TestWithParam<const char*> {};

// The layout counts sectors where fsck prints byte positions, hence the multiplications by the
// sector size.
TEST_P(MadeImage, LayoutMatchesFsck) {
    const std::string name = GetParam();
    FatImage image(fixturePath(name + ".img"));
    const std::string fsck = readText(fixturePath(name + ".fsck"));
    const fat::FatLayout& l = image.layout();
    EXPECT_EQ(l.bytesPerSector, fsckFigure(fsck, " bytes per logical sector"));
    EXPECT_EQ(l.bytesPerCluster, fsckFigure(fsck, " bytes per cluster"));
    EXPECT_EQ(l.fatStartSector * l.bytesPerSector, fsckFigure(fsck, "First FAT starts at byte "));
    EXPECT_EQ(l.fatBytes(), fsckFigure(fsck, " bytes per FAT"));
    EXPECT_EQ(l.firstDataSector * l.bytesPerSector, fsckFigure(fsck, "Data area starts at byte "));
    EXPECT_EQ(l.clusterCount, fsckFigure(fsck, " data clusters"));
    // The expected type comes from the fixture's name, so a wrong type cannot confirm itself
    // through the layout.
    const bool fat32 = name.rfind("fat32", 0) == 0;
    EXPECT_EQ(l.type, fat32 ? fat::FatType::Fat32 : fat::FatType::Fat16);
    EXPECT_EQ(fsckFigure(fsck, " bit entries"), fat32 ? 32u : 16u);
}

TEST_P(MadeImage, ListingEqualsFls) {
    const std::string name = GetParam();
    FatImage image(fixturePath(name + ".img"));
    // Comparing the difference with an empty string makes a failure print the very entries that
    // disagree.
    EXPECT_EQ(fattest::listingDifference(image.list(), fattest::parseFls(readText(fixturePath(name + ".fls")))), "");
}

// These names carry their extension, because the set mixes .img and .raw files.
const char* const kAllImages[] = {"fat16-512.img",  "fat16-4096.img", "fat32-512.img",
                                  "fat32-4096.img", "fat16.raw",      "fat_deleted_dir_2.raw"};

class AnyImage : public ::testing::TestWithParam<const char*> {};

TEST_P(AnyImage, DeletedEntriesEqualFlsDeletedListing) {
    const std::string file = GetParam();
    FatImage image(fixturePath(file));
    fattest::Listing deleted;
    // Filters our full listing down to what the .del.fls reference holds. Live entries below a
    // deleted folder are included, since list() passes the deleted state down.
    for (const auto& e : image.list())
        if (e.deleted) deleted.insert(e);
    // Everything from the first dot is replaced: "fat16.raw" is checked against "fat16.del.fls".
    const auto expected = fattest::parseFls(readText(fixturePath(file.substr(0, file.find('.')) + ".del.fls")));
    EXPECT_EQ(fattest::listingDifference(deleted, expected), "");
}

// A parameterised test runs only for the values it is instantiated with, here once per image.
INSTANTIATE_TEST_SUITE_P(Fat, AnyImage, ::testing::ValuesIn(kAllImages));

INSTANTIATE_TEST_SUITE_P(Fat, MadeImage, ::testing::ValuesIn(kMadeImages));

TEST(WindowsImage, Fat16ListingEqualsFls) {
    FatImage image(fixturePath("fat16.raw"));
    const auto expected = fattest::parseFls(readText(fixturePath("fat16.fls")));
    // Pins the size of the reference listing, so a parser that dropped lines would be noticed here
    // and not only as a difference.
    EXPECT_EQ(expected.size(), 1025u);
    EXPECT_EQ(fattest::listingDifference(image.list(), expected), "");
}

TEST(WindowsImage, DeletedFolderListingEqualsFls) {
    FatImage image(fixturePath("fat_deleted_dir_2.raw"));
    EXPECT_EQ(
        fattest::listingDifference(image.list(), fattest::parseFls(readText(fixturePath("fat_deleted_dir_2.fls")))),
        "");
}

}  // namespace
