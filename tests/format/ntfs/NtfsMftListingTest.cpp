// Every record named by an independent listing decodes to the same name, parent
// folder, deleted mark, times and size.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "NtfsTestSupport.h"
#include "format/ntfs/NtfsAttribute.h"
#include "format/ntfs/NtfsAttributeValues.h"
#include "format/ntfs/NtfsRecord.h"
#include "platform/FileTime.h"

namespace {

using ntfstest::FlsEntry;

// The root folder's fixed record number in NTFS; top-level entries must name it as their parent.
constexpr std::uint64_t kRootRecord = 5;
using ntfstest::kRecordBytes;

using RecordSource = std::function<std::vector<std::uint8_t>(std::uint64_t)>;

// Writes a file time in the listing's own format, so that the two compare as text. A time that
// cannot be converted becomes "?", which matches no date in a listing.
std::string formatUtc(std::uint64_t fileTime) {
    platform::SystemTime t;
    if (!platform::FileTimeToSystemTimeUtc(fileTime, t)) return "?";
    char text[64];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u (UTC)", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return text;
}

// mkntfs leaves the times of its system files 0, which fls cannot show.
void expectSameTime(std::uint64_t fileTime, const std::string& shown) {
    if (fileTime != 0) {
        EXPECT_EQ(formatUtc(fileTime), shown);
    }
}

// What one record yields for the comparison. A record can hold several names, for example a long
// and a short one, so all are kept; info and dataSize stay empty when their attribute is absent.
struct Decoded {
    ntfs::RecordHeader header;
    std::optional<ntfs::StandardInformation> info;
    std::vector<ntfs::FileName> names;
    std::optional<std::uint64_t> dataSize;
};

// Takes a copy because openFileRecord puts the stride ends back in place, which has to happen
// before the attributes are walked.
Decoded decodeRecord(std::vector<std::uint8_t> record) {
    Decoded d;
    EXPECT_EQ(ntfs::openFileRecord(record, d.header), ntfs::Fault::None);
    ntfs::AttributeWalker walker(record, d.header);
    while (auto a = walker.next()) {
        if (a->type == ntfs::attr::kStandardInformation) d.info = ntfs::decodeStandardInformation(a->value);
        if (a->type == ntfs::attr::kFileName) {
            auto fn = ntfs::decodeFileName(a->value);
            EXPECT_TRUE(fn);
            if (fn) d.names.push_back(*fn);
        }
        // Only the unnamed stream gives the file's size, and only its first extent: later extents
        // start at a higher VCN and hold no valid size. A resident value has its length instead.
        if (a->type == ntfs::attr::kData && !a->isNamed() && a->lowestVcn == 0)
            d.dataSize = a->nonResident ? a->dataSize : a->valueLength;
    }
    // The loop also ends when next() gives up on a malformed attribute, so the fault has to be
    // asked for afterwards.
    EXPECT_EQ(walker.fault(), ntfs::Fault::None);
    return d;
}

// "Docs/a/b.txt" gives "Docs/a"; a top-level "b.txt" gives "", the key that stands for the root
// folder.
std::string parentPath(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash);
}

void expectMatchesListing(const std::vector<FlsEntry>& entries, const RecordSource& recordOf) {
    // Folders are collected in a pass of their own, so a child finds its parent whatever the
    // listing's order. The at() below throws for a parent that was not listed.
    std::map<std::string, std::uint64_t> folders{{"", kRootRecord}};
    for (const auto& e : entries)
        if (e.directory) folders.emplace(e.path, e.record);
    // An empty listing would otherwise pass without a single comparison.
    ASSERT_FALSE(entries.empty());
    for (const auto& e : entries) {
        SCOPED_TRACE(e.path);
        const Decoded d = decodeRecord(recordOf(e.record));
        EXPECT_EQ(d.header.inUse(), !e.deleted);
        EXPECT_EQ(d.header.isDirectory(), e.directory);
        const std::string leaf = e.path.substr(e.path.rfind('/') + 1);
        const std::uint64_t parent = folders.at(parentPath(e.path));
        bool found = false;
        // Name and parent have to match in the same name attribute; a match of each in different
        // ones does not count.
        for (const auto& fn : d.names) found |= ntfstest::toUtf8(fn.name) == leaf && fn.parentRecord() == parent;
        EXPECT_TRUE(found) << "record " << e.record << " has no name " << leaf << " under " << parent;
        // Listings made without the long format have no times or size; their entries are checked
        // by name, parent and marks only.
        if (e.columns.size() < 5) continue;
        ASSERT_TRUE(d.info);
        expectSameTime(d.info->modified, e.columns[0]);
        expectSameTime(d.info->accessed, e.columns[1]);
        expectSameTime(d.info->mftChanged, e.columns[2]);
        expectSameTime(d.info->created, e.columns[3]);
        // fls refuses a sparse run longer than the volume and then shows size 0.
        if (!e.directory && e.attributesShown) {
            EXPECT_EQ(std::to_string(d.dataSize.value_or(0)), e.columns[4]);
        }
    }
}

RecordSource recordSourceOfMftFile(const std::string& path) {
    auto mft = std::make_shared<std::vector<std::uint8_t>>(ntfstest::readFile(path));
    return [mft](std::uint64_t n) {
        // Past the last whole record the result is empty, which also tells a caller counting
        // upwards where to stop. With 2048 bytes, record 1 is the last.
        if ((n + 1) * kRecordBytes > mft->size()) return std::vector<std::uint8_t>{};
        auto first = mft->begin() + static_cast<std::ptrdiff_t>(n * kRecordBytes);
        return std::vector<std::uint8_t>(first, first + kRecordBytes);
    };
}

TEST(NtfsMftListing, WindowsMftWithNonAsciiNamesMatchesIndependentListing) {
    const auto entries = ntfstest::readFls(ntfstest::windowsImage("unicode.fls"));
    expectMatchesListing(entries, recordSourceOfMftFile(ntfstest::windowsImage("unicode.mft")));
}

class NtfsVolumeListing : public testing::TestWithParam<const char*> {};

// Record size and position come from the image's boot sector and MFT runs here, so records larger
// than kRecordBytes work too.
TEST_P(NtfsVolumeListing, RecordsReadThroughTheMftRunsMatchIndependentListing) {
    const std::string name = GetParam();
    const std::string image = ntfstest::volumeFixture(name + (name == "ntfs3" ? ".raw" : ".img"));
    const auto mft = ntfstest::MftOnImage::open(image);
    ASSERT_FALSE(mft.runs.empty());
    const auto entries = ntfstest::readFls(ntfstest::volumeFixture(name + ".fls"));
    expectMatchesListing(entries, [&](std::uint64_t n) { return mft.record(n); });
}

INSTANTIATE_TEST_SUITE_P(Fixtures, NtfsVolumeListing, testing::Values("small", "large", "ntfs3"));

// No listing exists for this MFT: every record decodes cleanly and every name
// points at a folder record of the same table.
TEST(NtfsMftListing, WindowsMftWithDeletedFilesDecodesWhole) {
    const auto recordOf = recordSourceOfMftFile(ntfstest::windowsImage("deleted.mft"));
    // All records are decoded before any parent is looked up, since a parent may have a higher
    // number than its child.
    std::map<std::uint64_t, Decoded> records;
    for (std::uint64_t n = 0;; ++n) {
        auto bytes = recordOf(n);
        if (bytes.empty()) break;
        if (ntfs::decodeRecordHeader(bytes)->magic != ntfs::kFileMagic) continue;
        SCOPED_TRACE(n);
        records.emplace(n, decodeRecord(bytes));
    }
    // The exact count keeps a decoder that skips records from passing.
    ASSERT_EQ(records.size(), 41u);
    int deleted = 0;
    for (const auto& [n, d] : records) {
        SCOPED_TRACE(n);
        deleted += !d.header.inUse();
        // Extension records and the reserved records below 24 carry no names.
        if (d.header.baseReference != 0 || (n < 24 && d.names.empty())) continue;
        EXPECT_TRUE(d.info);
        ASSERT_FALSE(d.names.empty());
        for (const auto& fn : d.names) {
            const auto parent = records.find(fn.parentRecord());
            ASSERT_NE(parent, records.end());
            EXPECT_TRUE(parent->second.header.isDirectory());
        }
    }
    EXPECT_EQ(deleted, 6);
}

}  // namespace
