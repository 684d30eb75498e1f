/*
 * Supplies the NTFS tests with fixture bytes, parsed tool listings and records read from a volume
 * image. MftOnImage::open has to come first: it decodes the boot sector, reads record 0 at the
 * place given there, and keeps the run list of its data, which is the MFT itself. record() and
 * recordCount() then work from those runs, while readRuns() takes the runs of whichever file the
 * caller decoded. Image reads go through readAt, which opens the file anew by its path, so no
 * handle is shared.
 */
#include "NtfsTestSupport.h"
#include "tests/support/FileBytes.h"
#include "tests/support/Utf8.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "format/ntfs/NtfsAttribute.h"
#include "format/ntfs/NtfsRecord.h"

namespace ntfstest {
namespace {

// getenv gives null for an unset variable, from which a string must not be built.
std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

std::string windowsImage(const std::string& name) { return env("VELMARIS_WINDOWS_IMAGES") + "/" + name; }
std::string volumeFixture(const std::string& name) { return env("VELMARIS_TEST_DATA") + "/ntfs-volumes/" + name; }
std::string clusterFixture(const std::string& name) { return env("VELMARIS_TEST_DATA") + "/ntfs-clusters/" + name; }

std::vector<std::uint8_t> readFile(const std::string& path) {
    return testsupport::fileBytes<std::vector<std::uint8_t>>(path);
}

std::vector<std::uint8_t> readAt(const std::string& path, std::uint64_t offset, std::size_t count) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes(count);
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
    // A read past the end or from a missing file gives fewer bytes or none, so the size tells the
    // caller what was really there.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

std::string toUtf8(const std::u16string& text) { return testsupport::toUtf8(text); }

std::vector<FlsEntry> readFls(const std::string& path) {
    std::ifstream in(path);
    std::vector<FlsEntry> entries;
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> cells;
        std::istringstream split(line);
        for (std::string cell; std::getline(split, cell, '\t');) cells.push_back(cell);
        if (cells.size() < 2) continue;
        const std::string& head = cells[0];
        const std::string& name = cells[1];
        const std::string leaf = name.substr(name.rfind('/') + 1);
        if (head.starts_with("V/V") || name.starts_with("$OrphanFiles") || leaf.find(':') != std::string::npos ||
            head.find("(realloc)") != std::string::npos)
            continue;
        std::istringstream fields(head);
        std::string type, token;
        fields >> type >> token;
        FlsEntry e;
        e.directory = type.size() == 3 && type[2] == 'd';
        if (token == "*") {
            e.deleted = true;
            fields >> token;
        }
        // stoull stops at the first character that is no digit, so "64-128-2:" gives 64.
        e.record = std::stoull(token);
        e.attributesShown = token.find('-') != std::string::npos;
        e.path = name;
        e.columns.assign(cells.begin() + 2, cells.end());
        entries.push_back(e);
    }
    return entries;
}

std::map<std::string, std::string> readFsstat(const std::string& path) {
    std::ifstream in(path);
    std::map<std::string, std::string> values;
    for (std::string line; std::getline(in, line);) {
        const auto colon = line.find(": ");
        // emplace keeps the first value when a key occurs twice.
        if (colon != std::string::npos) values.emplace(line.substr(0, colon), line.substr(colon + 2));
    }
    return values;
}

MftOnImage MftOnImage::open(const std::string& image) {
    MftOnImage mft;
    mft.image = image;
    const auto sector = readAt(image, 0, ntfs::kBootSectorBytes);
    const auto boot = ntfs::decodeBootSector(sector);
    EXPECT_TRUE(boot) << image;
    if (!boot) return mft;
    mft.boot = *boot;
    auto record0 = readAt(image, boot->mftLcn * boot->clusterSize, boot->fileRecordSize);
    ntfs::RecordHeader header;
    EXPECT_EQ(ntfs::openFileRecord(record0, header), ntfs::Fault::None);
    const auto data = ntfs::findAttribute(record0, header, ntfs::attr::kData);
    EXPECT_TRUE(data);
    if (data) {
        EXPECT_EQ(ntfs::decodeRunList(*data, mft.runs), ntfs::Fault::None);
    }
    return mft;
}

std::uint64_t MftOnImage::recordCount() const {
    std::uint64_t clusters = 0;
    for (const auto& r : runs) clusters += r.length;
    // Multiplied before dividing, since a cluster can be smaller than a record: two 512-byte
    // clusters hold one 1024-byte record, but 512 / 1024 is 0.
    return clusters * boot.clusterSize / boot.fileRecordSize;
}

// Record 5 of 1024 bytes starts at byte 5120: with 4096-byte clusters that is VCN 1, 1024 bytes
// in. Only this first cluster is looked up, so the record must lie in consecutive clusters. An
// unmapped number or a hole gives an empty vector.
std::vector<std::uint8_t> MftOnImage::record(std::uint64_t number) const {
    const std::uint64_t byte = number * boot.fileRecordSize;
    const auto lcn = ntfs::lcnOf(runs, byte / boot.clusterSize);
    if (!lcn || *lcn < 0) return {};
    const std::uint64_t offset = static_cast<std::uint64_t>(*lcn) * boot.clusterSize + byte % boot.clusterSize;
    return readAt(image, offset, boot.fileRecordSize);
}

std::vector<std::uint8_t> MftOnImage::readRuns(const std::vector<ntfs::Run>& fileRuns, std::uint64_t size) const {
    std::vector<std::uint8_t> bytes;
    for (const auto& r : fileRuns) {
        if (bytes.size() >= size) break;
        // A file of 5000 bytes in one run of two 4096-byte clusters gets 5000 bytes, not 8192.
        // Pieces are simply appended, so the runs must be in VCN order from 0.
        const std::uint64_t want = std::min<std::uint64_t>(r.length * boot.clusterSize, size - bytes.size());
        if (r.isHole()) {
            bytes.resize(bytes.size() + want, 0);
            continue;
        }
        const auto piece = readAt(image, static_cast<std::uint64_t>(r.lcn) * boot.clusterSize, want);
        bytes.insert(bytes.end(), piece.begin(), piece.end());
    }
    return bytes;
}

}  // namespace ntfstest
