// Attributes written and resized on copies of mkntfs volumes, each checked
// afterwards by ntfs-3g's tools: a resident value grown into clusters, a
// non-resident one extended, written into its hole, truncated and shrunk back
// to resident, and a file given so many attributes that it needs an attribute
// list and extent records.
#include <gtest/gtest.h>

#include "NtfsLibWriteTestSupport.h"

namespace {

using namespace ntfs;
using namespace ntfswritetest;

using ntfswritetest::kRootFolder;

// Keeps a plain byte vector as a model of what a file should hold, makes the same change to the
// model and to the attribute, and compares the two. The comparison is made through the open
// attribute, through the tools on the unmounted image, and in several tests again after a remount,
// so errors in memory and errors on the disk show up separately. Attributes are closed before
// their inode, and the inode before the unmount, because the close is what carries pending changes
// into the record. Free-cluster counts show whether holes stayed holes.
std::vector<std::uint8_t> pattern(std::size_t n, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(n);
    // With seed 5 the bytes run 5, 12, 19. Since 7 * 256 is a multiple of 256, the first two terms
    // alone would repeat every 256 bytes; i >> 8 shifts each block by one, so data read from the
    // wrong cluster does not pass for the right one.
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7 + (i >> 8));
    return bytes;
}

std::vector<std::uint8_t> readAll(ntfs_attr* na) {
    // The size comes from the attribute and not from the model, so a wrong length shows up when
    // the caller compares. Bytes that a short read did not deliver stay zero.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(na->data_size));
    EXPECT_EQ(ntfs_attr_pread(na, 0, na->data_size, bytes.data(), 0), na->data_size);
    return bytes;
}

// The parameter names both the image and the data file stored beside it, from which the tests
// build their model.
class AttrWriteTest : public testing::TestWithParam<const char*> {
protected:
    std::string name() const { return GetParam(); }
    std::string image() const { return writeFixture(name() + ".img"); }
};

TEST_P(AttrWriteTest, ResidentValueGrowsIntoClustersAndTheFolderIndexFollows) {
    WritableCopy copy(image());
    ASSERT_TRUE(copy.vol());
    const std::uint64_t inode = inodeOf(name(), "/small.txt");
    std::vector<std::uint8_t> expected{'s', 'm', 'a', 'l', 'l', ' ', 'r', 'e', 's', 'i',
                                       'd', 'e', 'n', 't', ' ', 't', 'e', 'x', 't', '\n'};
    {
        ntfs_inode_ptr ni = ntfs_inode_open(copy.vol(), inode, 0);
        ASSERT_TRUE(ni);
        ntfs_attr_ptr na = ntfs_attr_open(ni.get(), attr::kData, {}, 0);
        // The test is about the change from resident to non-resident, so it has to start from a
        // value inside the record.
        ASSERT_TRUE(na && !na->nonResident());
        // Starts from 20 bytes and adds 97 at a time, so 31 writes end at 3027. The odd step makes
        // the writes cross record and cluster limits at uneven places.
        while (expected.size() < 3000) {
            // The seed follows the current length, so neighbouring chunks differ and a chunk
            // written at the wrong offset is noticed.
            const auto chunk = pattern(97, static_cast<std::uint8_t>(expected.size()));
            ASSERT_EQ(ntfs_attr_pwrite(na.get(), static_cast<std::int64_t>(expected.size()), 97, chunk.data(), 0), 97)
                << why();
            expected.insert(expected.end(), chunk.begin(), chunk.end());
        }
        EXPECT_TRUE(na->nonResident());
        EXPECT_TRUE(readAll(na.get()) == expected);
        ntfs_attr_close(na);
        ASSERT_EQ(ntfs_inode_close(ni, 0), 0) << why();
    }
    copy.unmount();
    if (toolsAvailable()) {
        expectCleanToTools(copy.path(), inode);
        EXPECT_TRUE(catOf(copy.path(), inode) == expected);
        EXPECT_EQ(listedSize(copy.path(), "/", "small.txt"), static_cast<std::int64_t>(expected.size()));
        // The folder's index holds its own copy of the file's size, which must have followed the
        // growth by the time the inode is closed.
        EXPECT_EQ(indexedSize(copy.path(), kRootFolder, "small.txt"), static_cast<std::int64_t>(expected.size()));
    }
    ASSERT_TRUE(copy.mount());
    ntfs_inode_ptr ni = ntfs_inode_open(copy.vol(), inode, 0);
    ntfs_attr_ptr na = ntfs_attr_open(ni.get(), attr::kData, {}, 0);
    EXPECT_TRUE(readAll(na.get()) == expected);
}

TEST_P(AttrWriteTest, NonResidentDataIsExtendedWrittenTruncatedAndShrunkBackToResident) {
    WritableCopy copy(image());
    ASSERT_TRUE(copy.vol());
    const std::uint64_t inode = inodeOf(name(), "/data.bin");
    std::vector<std::uint8_t> model = fileBytes(writeFixture(name() + ".data.bin"));
    ASSERT_EQ(model.size(), 40000u);
    // Taken while the file still holds its original clusters; the count at the end of the test is
    // worked out from this one.
    const std::int64_t freeBefore = libraryFreeClusters(copy.vol());
    {
        ntfs_inode_ptr ni = ntfs_inode_open(copy.vol(), inode, 0);
        ntfs_attr_ptr na = ntfs_attr_open(ni.get(), attr::kData, {}, 0);
        ASSERT_TRUE(na && na->nonResident());
        // Growing $DATA adds a hole; no cluster is taken for it.
        ASSERT_EQ(ntfs_attr_truncate(na.get(), 300000, 0), 0) << why();
        model.resize(300000, 0);
        EXPECT_EQ(libraryFreeClusters(copy.vol()), freeBefore);
        EXPECT_EQ(ntfs_rl_sparse(&na->rl), 1);
        // One byte in the hole gets one cluster; zeros stay a hole.
        const std::uint8_t hello[] = {'H', 'E', 'L', 'L', 'O'};
        // Bytes 200003 to 200007 lie inside a single cluster, whether it holds 512 or 4096 bytes,
        // so the free count may drop by one and no more.
        ASSERT_EQ(ntfs_attr_pwrite(na.get(), 200003, 5, hello, 0), 5) << why();
        std::copy(std::begin(hello), std::end(hello), model.begin() + 200003);
        const std::vector<std::uint8_t> zeros(9000, 0);
        ASSERT_EQ(ntfs_attr_pwrite(na.get(), 250000, 9000, zeros.data(), 0), 9000);
        EXPECT_EQ(libraryFreeClusters(copy.vol()), freeBefore - 1);
        // Across the old end of the data, from inside the initialised part.
        const auto tail = pattern(3000, 0x42);
        // The write covers 38000 to 40999 and so runs over the old end at 40000: its first 2000
        // bytes replace data and the other 1000 go into what was the hole.
        ASSERT_EQ(ntfs_attr_pwrite(na.get(), 38000, 3000, tail.data(), 0), 3000) << why();
        std::copy(tail.begin(), tail.end(), model.begin() + 38000);
        // The cut at 210000 drops the range where the zeros were written but keeps the five
        // letters at 200003, so the file still has a hole with data behind it.
        ASSERT_EQ(ntfs_attr_truncate(na.get(), 210000, 0), 0) << why();
        model.resize(210000);
        EXPECT_TRUE(readAll(na.get()) == model);
        ntfs_attr_close(na);
        ASSERT_EQ(ntfs_inode_close(ni, 0), 0) << why();
    }
    const std::int64_t freeAfterWrites = libraryFreeClusters(copy.vol());
    copy.unmount();
    if (toolsAvailable()) {
        expectCleanToTools(copy.path(), inode);
        EXPECT_TRUE(catOf(copy.path(), inode) == model);
        EXPECT_EQ(listedSize(copy.path(), "/", "data.bin"), 210000);
        EXPECT_EQ(toolFreeClusters(copy.path()), freeAfterWrites);
    }

    ASSERT_TRUE(copy.mount());
    {
        ntfs_inode_ptr ni = ntfs_inode_open(copy.vol(), inode, 0);
        ntfs_attr_ptr na = ntfs_attr_open(ni.get(), attr::kData, {}, 0);
        EXPECT_TRUE(readAll(na.get()) == model);
        ASSERT_EQ(ntfs_attr_truncate(na.get(), 0, 0), 0) << why();
        EXPECT_FALSE(na->nonResident()) << "an empty attribute goes back into its record";
        ntfs_attr_close(na);
        ASSERT_EQ(ntfs_inode_close(ni, 0), 0);
    }
    const std::int64_t freeAtEnd = libraryFreeClusters(copy.vol());
    const std::int64_t clusterSize = copy.vol()->cluster_size;
    // The original clusters come back too, rounded up to whole ones: 40000 bytes are 10 clusters
    // of 4096 or 79 of 512.
    EXPECT_EQ(freeAtEnd, freeBefore + (40000 + clusterSize - 1) / clusterSize);
    copy.unmount();
    if (toolsAvailable()) {
        expectCleanToTools(copy.path(), inode);
        EXPECT_TRUE(catOf(copy.path(), inode).empty());
        EXPECT_NE(runTool("ntfsinfo -v -i " + std::to_string(inode) + " '" + copy.path() + "'")
                      .output.find("Resident: \t\t Yes"),
                  std::string::npos);
        EXPECT_EQ(toolFreeClusters(copy.path()), freeAtEnd);
    }
}

// A volume mounted read-only refuses every write, resident or not, instead of
// counting it done, and its disk stays as it was.
TEST_P(AttrWriteTest, ReadOnlyVolumeRefusesWritesAndKeepsItsBytes) {
    WritableCopy copy(image());
    ASSERT_TRUE(copy.vol());
    // Set after the mount, so the refusal has to come from the write calls and not from the mount.
    copy.vol()->read_only = 1;
    const std::uint8_t hello[] = {'H', 'E', 'L', 'L', 'O'};
    for (const char* path : {"/small.txt", "/data.bin"}) {
        SCOPED_TRACE(path);
        ntfs_inode_ptr ni = ntfs_inode_open(copy.vol(), inodeOf(name(), path), 0);
        ASSERT_TRUE(ni);
        ntfs_attr_ptr na = ntfs_attr_open(ni.get(), attr::kData, {}, 0);
        ASSERT_TRUE(na);
        // Cleared first, so the code checked below can come from this call alone.
        g_ntfs_errno = 0;
        EXPECT_EQ(ntfs_attr_pwrite(na.get(), 0, sizeof hello, hello, 0), -1);
        EXPECT_EQ(g_ntfs_errno, kErrNotPermitted);
        if (na->nonResident()) {
            // ntfs_rl_pwrite gets the runs directly and does not go through the attribute, so they
            // must be mapped before the call. It needs a refusal of its own, since a caller can
            // reach it without ntfs_attr_pwrite.
            ASSERT_EQ(ntfs_attr_map_whole_runlist(na.get(), 0), 0);
            g_ntfs_errno = 0;
            EXPECT_EQ(ntfs_rl_pwrite(copy.vol(), na->rl, 0, sizeof hello, hello, 0), -1);
            EXPECT_EQ(g_ntfs_errno, kErrNotPermitted);
        }
        ntfs_attr_close(na);
        ASSERT_EQ(ntfs_inode_close(ni, 0), 0);
    }
    copy.unmount();
    // Compared with the fixture after the unmount, so a write made while closing would be caught
    // as well.
    EXPECT_TRUE(fileBytes(copy.path()) == fileBytes(image()));
}

// Adds the named resident $DATA stream, making room the way the maintenance
// code would: an attribute list first, then attributes moved out.
int addStream(ntfs_inode* ni, const std::u16string& stream, const std::vector<std::uint8_t>& value) {
    const auto size = static_cast<std::uint32_t>(value.size());
    // A result of zero or more means success, so the slow path is taken only when the record turns
    // down the attribute.
    if (ntfs_resident_attr_record_add(ni, attr::kData, stream, value, size, 0, 0) >= 0) return 0;
    // Lack of room is the one error that moving attributes can cure; other errors go straight back
    // to the caller.
    if (g_ntfs_errno != kErrNoSpace) return -1;
    // An inode gets its attribute list once; the state flag keeps later streams from adding
    // another.
    if ((ni->state & kInodeAttrList) == 0 && ntfs_inode_add_attrlist(ni, 0) != 0) return -1;
    // 24 bytes of header, 8 for the name and the value rounded up to 8. A three-letter name takes
    // 6 bytes, padded to 8, and a value of 90 bytes takes 96, so each stream needs 128.
    const int needed = static_cast<int>(24 + 8 + ((size + 7) & ~7u));
    if (ntfs_inode_free_space(ni, needed, 0) != 0) return -1;
    return ntfs_resident_attr_record_add(ni, attr::kData, stream, value, size, 0, 0) >= 0 ? 0 : -1;
}

// "sA0", "sA1", ... "sC3".
std::string streamText(int i) {
    const char text[] = {'s', static_cast<char>('A' + i / 10), static_cast<char>('0' + i % 10)};
    // The array has no terminating zero, so its length is passed along.
    return std::string(text, sizeof text);
}
std::u16string streamName(int i) {
    // The names are plain ASCII, so widening each char gives the right UTF-16 unit.
    const std::string text = streamText(i);
    return std::u16string(text.begin(), text.end());
}

TEST_P(AttrWriteTest, ManyAttributesSpillIntoExtentRecordsThroughAnAttributeList) {
    constexpr int kStreams = 24;
    WritableCopy copy(image());
    ASSERT_TRUE(copy.vol());
    const std::uint64_t inode = inodeOf(name(), "/host.txt");
    {
        ntfs_inode_ptr ni = ntfs_inode_open(copy.vol(), inode, 0);
        ASSERT_TRUE(ni);
        for (int i = 0; i < kStreams; ++i)
            ASSERT_EQ(addStream(ni.get(), streamName(i), pattern(90, static_cast<std::uint8_t>(i))), 0)
                << "stream " << i << ": " << why();
        EXPECT_NE(ni->state & kInodeAttrList, 0u);
        // Twenty-four streams of 128 bytes need 3072 bytes, and the test expects them to fill at
        // least two extent records.
        EXPECT_GE(ni->extent_nis.size(), 2u);
        ASSERT_EQ(ntfs_inode_close(ni, 0), 0) << why();
    }
    copy.unmount();
    const std::string hostText = "host of many attributes\n";
    if (toolsAvailable()) {
        expectCleanToTools(copy.path(), inode);
        EXPECT_NE(runTool("ntfsinfo -v -i " + std::to_string(inode) + " '" + copy.path() + "'")
                      .output.find("$ATTRIBUTE_LIST"),
                  std::string::npos);
        // Takes the first, a middle and the last stream: sA0, sB1 and sC3.
        for (int i : {0, 11, kStreams - 1})
            EXPECT_TRUE(catOf(copy.path(), inode, streamText(i)) == pattern(90, static_cast<std::uint8_t>(i)))
                << streamText(i);
        // The unnamed data was there before the streams and must survive the moving of attributes
        // between records.
        EXPECT_EQ(catText(copy.path(), inode), hostText);
    }

    ASSERT_TRUE(copy.mount());
    ntfs_inode_ptr ni = ntfs_inode_open(copy.vol(), inode, 0);
    ASSERT_TRUE(ni);
    for (int i = 0; i < kStreams; ++i) {
        ntfs_attr_ptr na = ntfs_attr_open(ni.get(), attr::kData, streamName(i), 0);
        ASSERT_TRUE(na) << streamText(i);
        EXPECT_TRUE(readAll(na.get()) == pattern(90, static_cast<std::uint8_t>(i)));
    }
    // Removing the streams again frees the extent records they emptied.
    for (int i = 0; i < kStreams; ++i) {
        // A new context for each removal, because the one used before pointed at an attribute that
        // is now gone.
        auto ctx = ntfs_attr_get_search_ctx(ni.get());
        ASSERT_EQ(ntfs_attr_lookup(attr::kData, streamName(i), false, 0, {}, *ctx, 0), 0);
        ASSERT_EQ(ntfs_attr_record_rm(*ctx, 0), 0) << why();
    }
    ASSERT_EQ(ntfs_inode_close(ni, 0), 0) << why();
    copy.unmount();
    if (toolsAvailable()) {
        expectCleanToTools(copy.path(), inode);
        EXPECT_TRUE(catOf(copy.path(), inode, streamText(3)).empty());
        EXPECT_EQ(catText(copy.path(), inode), hostText);
    }
}

TEST_P(AttrWriteTest, AFragmentedAttributeSpreadsItsRunsOverExtentRecords) {
    constexpr int kPieces = 240;
    WritableCopy copy(image());
    ASSERT_TRUE(copy.vol());
    const std::uint64_t inode = inodeOf(name(), "/data.bin");
    const std::int64_t cluster = copy.vol()->cluster_size;
    std::vector<std::uint8_t> model = fileBytes(writeFixture(name() + ".data.bin"));
    // Rounds the data down to whole clusters and adds 8, so the first piece lies well past the old
    // end with a hole before it. With clusters of 4096 bytes that is (9 + 8) * 4096 = 69632.
    const std::int64_t base = (static_cast<std::int64_t>(model.size()) / cluster + 8) * cluster;
    {
        ntfs_inode_ptr ni = ntfs_inode_open(copy.vol(), inode, 0);
        ntfs_attr_ptr na = ntfs_attr_open(ni.get(), attr::kData, {}, 0);
        ASSERT_TRUE(na);
        model.resize(static_cast<std::size_t>(base + 2 * kPieces * cluster), 0);
        ASSERT_EQ(ntfs_attr_truncate(na.get(), static_cast<std::int64_t>(model.size()), 0), 0) << why();
        // Every other cluster gets a byte: a run and a hole each time.
        for (int i = 0; i < kPieces; ++i) {
            // Piece 0 lands at base, piece 1 two clusters and one byte further on. The small
            // offset varies the place inside the cluster but never reaches the next one, which has
            // to stay a hole so that the runs cannot join.
            const std::int64_t at = base + 2 * i * cluster + i % 7;
            // Runs from 1 to 240 and is never zero: a zero written into a hole would leave it a
            // hole, and the piece would get no run.
            const std::uint8_t byte = static_cast<std::uint8_t>(i + 1);
            ASSERT_EQ(ntfs_attr_pwrite(na.get(), at, 1, &byte, 0), 1) << i << ": " << why();
            model[static_cast<std::size_t>(at)] = byte;
        }
        // The list of 240 separate runs has outgrown the base record, which is what the attribute
        // list and the extents are there to show.
        EXPECT_NE(ni->state & kInodeAttrList, 0u);
        EXPECT_FALSE(ni->extent_nis.empty());
        EXPECT_TRUE(readAll(na.get()) == model);
        ntfs_attr_close(na);
        ASSERT_EQ(ntfs_inode_close(ni, 0), 0) << why();
    }
    copy.unmount();
    if (toolsAvailable()) {
        expectCleanToTools(copy.path(), inode);
        EXPECT_TRUE(catOf(copy.path(), inode) == model);
    }
    ASSERT_TRUE(copy.mount());
    {
        ntfs_inode_ptr ni = ntfs_inode_open(copy.vol(), inode, 0);
        ntfs_attr_ptr na = ntfs_attr_open(ni.get(), attr::kData, {}, 0);
        ASSERT_TRUE(na);
        EXPECT_TRUE(readAll(na.get()) == model);
        // Cut back to the original data: the extents that held the runs go.
        ASSERT_EQ(ntfs_attr_truncate(na.get(), 40000, 0), 0) << why();
        // No piece lies below 40000, so the shortened model is the fixture's original data again.
        model.resize(40000);
        ntfs_attr_close(na);
        ASSERT_EQ(ntfs_inode_close(ni, 0), 0) << why();
    }
    const std::int64_t free = libraryFreeClusters(copy.vol());
    copy.unmount();
    if (toolsAvailable()) {
        expectCleanToTools(copy.path(), inode);
        EXPECT_TRUE(catOf(copy.path(), inode) == model);
        // The clusters of the pieces cut off must be free on the disk as well as in the library's
        // count.
        EXPECT_EQ(toolFreeClusters(copy.path()), free);
    }
}

INSTANTIATE_TEST_SUITE_P(Volumes, AttrWriteTest, testing::Values("w512", "w4096"));

}  // namespace
