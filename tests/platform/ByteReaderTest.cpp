/*
 * Checks the bounds-checked readers, the slicer and the little-endian writers of platform against
 * small fixed buffers. A table of offset and width cases runs through the general readers in both
 * byte orders, and the fixed-width readers are then held to the same bytes. A field that does not
 * fit must come back as an empty optional, and a write that does not fit must return false and
 * leave the buffer as it was.
 */
#include "format/ByteReader.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using platform::Bytes;

// No two bytes are equal, so a result shows which bytes were read and in what order. The last two
// have their top bit set, which would expose an unwanted sign extension.
const std::array<std::uint8_t, 9> kField{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88, 0xFF};

struct FieldCase {
    std::size_t offset;
    std::size_t width;
    std::optional<std::uint64_t> little;
    std::optional<std::uint64_t> big;
};

TEST(ByteReader, ReadsFieldsInsideTheSpanAndRefusesThoseThatLeaveIt) {
    const FieldCase cases[] = {
        {0, 1, 0x01, 0x01},
        {0, 2, 0x0201, 0x0102},
        {1, 3, 0x040302, 0x020304},
        {0, 4, 0x04030201, 0x01020304},
        {0, 8, 0x8807060504030201ULL, 0x0102030405060788ULL},
        {1, 8, 0xFF88070605040302ULL, 0x02030405060788FFULL},
        {8, 1, 0xFF, 0xFF},
        {8, 2, std::nullopt, std::nullopt},         // runs one byte past the end
        {9, 1, std::nullopt, std::nullopt},         // starts at the end
        {2, 0, std::nullopt, std::nullopt},         // no width
        {0, 9, std::nullopt, std::nullopt},         // wider than 64 bits
        {SIZE_MAX, 2, std::nullopt, std::nullopt},  // offset + width wraps around
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << " width " << c.width);
        EXPECT_EQ(platform::leN(Bytes(kField), c.offset, c.width), c.little);
        EXPECT_EQ(platform::beN(Bytes(kField), c.offset, c.width), c.big);
    }
}

TEST(ByteReader, NamedWidthsMatchTheGeneralReader) {
    const Bytes b(kField);
    EXPECT_EQ(platform::u8(b, 7), 0x88);
    EXPECT_EQ(platform::le16(b, 7), 0xFF88);
    EXPECT_EQ(platform::be16(b, 7), 0x88FF);
    EXPECT_EQ(platform::le32(b, 5), 0xFF880706u);
    EXPECT_EQ(platform::be32(b, 5), 0x060788FFu);
    EXPECT_EQ(platform::le64(b, 1), 0xFF88070605040302ULL);
    // These test the optional and not the number: a field that was read as zero would still count
    // as true and fail here.
    EXPECT_FALSE(platform::u8(b, 9));
    EXPECT_FALSE(platform::le32(b, 6));
    EXPECT_FALSE(platform::be64(b, 2));
}

TEST(ByteReader, SignedFieldsAreSignExtended) {
    const std::array<std::uint8_t, 4> bytes{0xFE, 0xFF, 0x7F, 0x80};
    EXPECT_EQ(platform::leSignedN(Bytes(bytes), 0, 1), -2);
    EXPECT_EQ(platform::leSignedN(Bytes(bytes), 0, 2), -2);
    EXPECT_EQ(platform::leSignedN(Bytes(bytes), 2, 1), 127);
    // Bytes FF 7F 80 give 0x807FFF; bit 23 is set, so 0x1000000 is subtracted, leaving -0x7F8001.
    EXPECT_EQ(platform::leSignedN(Bytes(bytes), 1, 3), -0x7F8001);
    EXPECT_EQ(platform::leSignedN(Bytes(bytes), 2, 2), static_cast<std::int16_t>(0x807F));
    EXPECT_FALSE(platform::leSignedN(Bytes(bytes), 3, 2));
}

TEST(ByteReader, SliceStaysInsideItsParent) {
    const Bytes b(kField);
    auto inner = platform::slice(b, 2, 3);
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->size(), 3u);
    EXPECT_EQ(platform::le16(*inner, 1), 0x0504);
    EXPECT_FALSE(platform::le16(*inner, 2));  // the parent has the byte, the slice does not
    // An empty slice at the very end is allowed, although a field of width zero is refused.
    EXPECT_TRUE(platform::slice(b, 9, 0));
    EXPECT_FALSE(platform::slice(b, 8, 2));
    EXPECT_FALSE(platform::slice(b, SIZE_MAX, 2));
}

TEST(ByteReader, WritesLittleEndianOnlyInsideTheSpan) {
    std::vector<std::uint8_t> buffer(6, 0xAA);
    EXPECT_TRUE(platform::putLe32(buffer, 1, 0x11223344));
    EXPECT_EQ(buffer, (std::vector<std::uint8_t>{0xAA, 0x44, 0x33, 0x22, 0x11, 0xAA}));
    EXPECT_FALSE(platform::putLe32(buffer, 3, 0xFFFFFFFF));
    EXPECT_FALSE(platform::putLe64(buffer, 0, 0));
    EXPECT_EQ(buffer, (std::vector<std::uint8_t>{0xAA, 0x44, 0x33, 0x22, 0x11, 0xAA}));  // untouched
    // Offset 4 plus 2 bytes equals the size of 6, the last position that still fits.
    EXPECT_TRUE(platform::putLe16(buffer, 4, 0xBEEF));
    EXPECT_EQ(platform::le16(platform::Bytes(buffer), 4), 0xBEEF);
}

}  // namespace
