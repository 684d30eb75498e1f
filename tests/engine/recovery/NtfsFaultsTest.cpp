// NTFS volumes the scans once got wrong: a file whose names and data spill
// into extension records, deleted folders whose records were reused, a damaged
// MFT record 0, and records that claim more than their volume holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "NtfsScanRun.h"
#include "RecoveryTestSupport.h"
#include "engine/common/ProgressState.h"
#include "engine/recovery/FileRecovery.h"
#include "engine/recovery/MftRuns.h"
#include "engine/recovery/MftScan.h"
#include "format/ntfs/NtfsAttribute.h"
#include "format/ntfs/NtfsRecord.h"
#include "platform/DiskImages.h"
#include "platform/Volumes.h"
#include "tests/format/ntfs/NtfsTestSupport.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/FileBytes.h"

namespace fs = std::filesystem;

namespace {

using recoverytest::fixture;
using recoverytest::utf8ToAnsi;

std::string Bytes(const fs::path& path) { return testsupport::fileBytes(path); }

std::uint64_t ManyRecord() {
    std::ifstream in(fixture("faults.many.record"));
    std::uint64_t record = 0;
    in >> record;
    return record;
}

std::uint64_t FlsRecord(const std::string& listing, const std::string& path) {
    for (const auto& fls : ntfstest::readFls(fixture(listing)))
        if (fls.path == path) return fls.record;
    return 0;
}

// The tests of this file run side by side (one process each): every one
// works on files of its own.
std::string UniqueTag() { return std::to_string(std::random_device{}()); }

// A copy of a fixture volume that a test may change, and the MFT's place in it.
class VolumeCopy {
public:
    explicit VolumeCopy(const std::string& name)
        : path_(fs::temp_directory_path() / ("velmaris-faults-" + UniqueTag() + "-" + name)) {
        fs::copy_file(fixture(name), path_, fs::copy_options::overwrite_existing);
        EXPECT_TRUE(platform::UseDiskImages(path_.string()));
        g_FileRecovery.SetScanTarget(platform::physicalDriveName(0), "", 0, 0);
        EXPECT_EQ(g_FileRecovery.ReadNtfsBootSectorFullScan(), 0);
        boot_ = g_FileRecovery.GetNtfsBootFields();
        DeviceByteSource device(platform::physicalDriveName(0));
        EXPECT_EQ(LoadMftRunList(device, boot_, 0, runs_), 1);
        platform::UseDiskImages("");
    }
    // The image backend lets go of the copy first: Windows removes no open file.
    ~VolumeCopy() {
        platform::UseDiskImages("");
        std::error_code ignored;
        fs::remove(path_, ignored);
    }

    std::string path() const { return path_.string(); }
    const NtfsBootFields& boot() const { return boot_; }

    // Changes a record as NTFS itself would: fixed up, changed, protected again.
    void patch(std::uint64_t record, const std::function<void(platform::MutableBytes, ntfs::RecordHeader&)>& change) {
        const auto offset = MftRecordOffset(runs_, boot_, record);
        ASSERT_TRUE(offset);
        std::vector<std::uint8_t> bytes(boot_.fileRecordSize);
        std::fstream file(path_, std::ios::in | std::ios::out | std::ios::binary);
        file.seekg(static_cast<std::streamoff>(*offset));
        file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        ntfs::RecordHeader header;
        ASSERT_EQ(ntfs::openFileRecord(bytes, header), ntfs::Fault::None);
        change(bytes, header);
        ASSERT_EQ(ntfs::protectBlock(bytes), ntfs::Fault::None);
        file.seekp(static_cast<std::streamoff>(*offset));
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // Overwrites raw bytes at a byte offset of the volume.
    void poke(std::uint64_t offset, std::uint8_t value) {
        std::fstream file(path_, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(static_cast<std::streamoff>(offset));
        file.put(static_cast<char>(value));
    }

    // Records whose base record is `base`.
    std::vector<std::uint64_t> extensionsOf(std::uint64_t base) {
        std::vector<std::uint64_t> found;
        std::ifstream file(path_, std::ios::binary);
        for (std::uint64_t record = 0; record < EstimateMftRecordCount(runs_); ++record) {
            std::vector<std::uint8_t> bytes(boot_.fileRecordSize);
            file.seekg(static_cast<std::streamoff>(*MftRecordOffset(runs_, boot_, record)));
            file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            ntfs::RecordHeader header;
            if (ntfs::openFileRecord(bytes, header) == ntfs::Fault::None &&
                ntfs::recordNumberOf(header.baseReference) == base && header.baseReference != 0)
                found.push_back(record);
        }
        return found;
    }

private:
    fs::path path_;
    NtfsBootFields boot_;
    MftRunList runs_;
};

class NtfsFaultsTest : public ::testing::Test {
protected:
    void SetUp() override { g_FileRecovery.InitSession(); }
    void TearDown() override {
        recoverytest::waitUntilClear(g_bReleasing, "the release of old results");
        g_FileRecovery.InitSession();
        platform::UseDiskImages("");
        fs::remove(extracted());
    }
    const NtfsTreeNode* volume() const { return g_FileRecovery.GetNtfsRoot()->firstChild; }
    std::string extracted() const { return extracted_; }

    // The listed file nodes of record `record`.
    std::vector<const NtfsTreeNode*> filesOfRecord(std::uint64_t record) const {
        std::vector<const NtfsTreeNode*> nodes;
        for (const auto& [path, node] : recoverytest::pathsBelow(volume()))
            if (node->attribute == kAttrFile && node->recordNumber == record) nodes.push_back(node);
        return nodes;
    }

    recoverytest::BoxRecorder boxes_;
    const std::string extracted_ = (fs::temp_directory_path() / ("velmaris-faults-" + UniqueTag() + ".bin")).string();
};

// Every record fls lists (a file of several names under one of its paths)
// stands in the tree with fls's size and times; every file the tree lists is
// a record fls lists.
void ExpectEveryFileAsFlsLists(const NtfsTreeNode* volume, const std::string& listing) {
    const auto paths = recoverytest::pathsBelow(volume);
    std::map<std::uint64_t, std::vector<ntfstest::FlsEntry>> records;
    for (const auto& fls : ntfstest::readFls(fixture(listing)))
        if (fls.record > 26 && !fls.deleted && !fls.path.starts_with("$")) records[fls.record].push_back(fls);
    for (const auto& [record, names] : records) {
        const ntfstest::FlsEntry* found = nullptr;
        const NtfsTreeNode* node = nullptr;
        for (const auto& fls : names) {
            const auto it = paths.find(utf8ToAnsi(fls.path));
            if (it != paths.end()) found = &fls, node = it->second;
        }
        ASSERT_NE(found, nullptr) << names.front().path;
        EXPECT_TRUE(node->listed || found->directory) << found->path;
        if (!found->directory) {
            EXPECT_EQ(node->size, std::stoull(found->columns[4])) << found->path;
        }
    }
    for (const auto& [path, node] : paths) {
        if (node->attribute == kAttrFile && !node->deleted) {
            EXPECT_EQ(records.count(node->recordNumber), 1u) << path;
        }
    }
}

TEST_F(NtfsFaultsTest, ExtensionRecordsJoinTheirBaseFileAndAreNeverListedAlone) {
    ASSERT_TRUE(platform::UseDiskImages(fixture("faults.img")));
    recoverytest::runNtfsScan(true, platform::physicalDriveName(0), "Disk 0", 0);
    ExpectEveryFileAsFlsLists(volume(), "faults.all.fls");
    const auto many = filesOfRecord(ManyRecord());
    ASSERT_EQ(many.size(), 1u);
    EXPECT_EQ(many[0]->size, 20000u);
    EXPECT_NE(many[0]->modified, DateTime6{});
    std::size_t namesOfIt = 0;
    for (const auto& [path, node] : recoverytest::pathsBelow(volume()))
        namesOfIt += node->name.starts_with("link") || node->name == "many.bin";
    EXPECT_EQ(namesOfIt, 1u);
    // Its data lies in an extension record.
    ASSERT_EQ(g_FileRecovery.ExtractNtfsFileFullScan(extracted(), ManyRecord(), 20000), 2);
    EXPECT_EQ(Bytes(extracted()), Bytes(fixture("faults.many.icat")));
}

// Windows deletes a file by clearing the in-use flag of its records; the
// base record's sequence number moves on as it is freed.
TEST_F(NtfsFaultsTest, DeletedFileWithExtensionRecordsIsListedOnceWithItsData) {
    VolumeCopy copy("faults.img");
    const std::uint64_t many = ManyRecord();
    const auto extensions = copy.extensionsOf(many);
    ASSERT_GE(extensions.size(), 10u);
    const auto clearInUse = [](platform::MutableBytes bytes, ntfs::RecordHeader&) { bytes[0x16] &= 0xFE; };
    for (std::uint64_t record : extensions) copy.patch(record, clearInUse);
    copy.patch(many, [&](platform::MutableBytes bytes, ntfs::RecordHeader& header) {
        clearInUse(bytes, header);
        bytes[0x10] = static_cast<std::uint8_t>(header.sequenceNumber + 1);
    });
    ASSERT_TRUE(platform::UseDiskImages(copy.path()));
    recoverytest::runNtfsScan(false, platform::physicalDriveName(0), "", 0);
    const auto found = filesOfRecord(many);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(found[0]->deleted && found[0]->listed);
    EXPECT_EQ(found[0]->size, 20000u);
    for (std::uint64_t record : extensions) EXPECT_TRUE(filesOfRecord(record).empty()) << record;
    ASSERT_EQ(g_FileRecovery.ExtractNtfsFileFastScan(extracted(), many, 20000), 2);
    EXPECT_EQ(Bytes(extracted()), Bytes(fixture("faults.many.icat")));
}

// Gone's record went to the new folder New; Kept's record is still free. The
// volume is an image of one partition, scanned through the letter it gets.
TEST_F(NtfsFaultsTest, FilesOfAFolderWhoseRecordWasReusedGoToLostFiles) {
    ASSERT_TRUE(platform::UseDiskImages(fixture("faults.img")));
    const char letter = recoverytest::ntfsVolumeLetter();
    ASSERT_NE(letter, 0);
    recoverytest::runNtfsScan(false, platform::volumeDeviceName(letter), "", 0);
    const auto paths = recoverytest::pathsBelow(volume());
    for (const auto& fls : ntfstest::readFls(fixture("faults.deleted.fls"))) {
        if (fls.directory || fls.record <= 26) continue;
        const auto it = paths.find(utf8ToAnsi(fls.path));
        ASSERT_NE(it, paths.end()) << fls.path;
        EXPECT_TRUE(it->second->deleted && it->second->listed) << fls.path;
    }
    for (const auto& [path, node] : paths) EXPECT_FALSE(path.starts_with("New/")) << path;
    const std::uint64_t gone = FlsRecord("faults.all.fls", "New");
    const NtfsTreeNode* lost = volume()->firstChild;
    ASSERT_EQ(lost->attribute, kAttrLostFiles);
    std::set<std::string> orphans;
    for (const NtfsTreeNode* folder = lost->firstChild; folder; folder = folder->next)
        for (const NtfsTreeNode* file = folder->firstChild; file; file = file->next)
            orphans.insert(folder->recordNumber == gone ? "Gone/" + file->name.str() : file->name.str());
    EXPECT_EQ(orphans, (std::set<std::string>{"Gone/a.txt", "b.bin"}));
}

// Record 0 with a torn sector: both scans read the MFT's runs from the copy
// in $MFTMirr. With that copy torn too, the scan says why it cannot start.
TEST_F(NtfsFaultsTest, DamagedMftRecordIsReadFromItsMirrorAndAScanThatCannotStartSaysWhy) {
    VolumeCopy copy("faults.img");
    const NtfsBootFields& boot = copy.boot();
    copy.poke(boot.mftStartCluster * boot.clusterBytes() + 510, 0x5A);
    ASSERT_TRUE(platform::UseDiskImages(copy.path()));
    recoverytest::runNtfsScan(true, platform::physicalDriveName(0), "Disk 0", 0);
    ExpectEveryFileAsFlsLists(volume(), "faults.all.fls");
    recoverytest::runNtfsScan(false, platform::physicalDriveName(0), "", 0);
    EXPECT_EQ(filesOfRecord(FlsRecord("faults.all.fls", "Kept/c.txt")).size(), 1u);
    EXPECT_TRUE(boxes_.boxes().empty());

    platform::UseDiskImages("");
    copy.poke(boot.mftMirrorStartCluster * boot.clusterBytes() + 510, 0x5A);
    ASSERT_TRUE(platform::UseDiskImages(copy.path()));
    g_bStepAborted = false;
    g_bWorkerBusy = true;
    g_FileRecovery.StartReadMft(&g_nWorkCounter, &g_bWorkerBusy);
    recoverytest::waitUntilClear(g_bWorkerBusy, "the MFT read");
    EXPECT_TRUE(g_bStepAborted.load());
    ASSERT_EQ(boxes_.boxes().size(), 1u);
    EXPECT_EQ(boxes_.boxes()[0].text,
              "The file system cannot be scanned: record 0 of the MFT is damaged, and its copy in $MFTMirr cannot be "
              "used either.Please try Deep Scan.");
}

// Record 0 whose first run became a hole (its mirror intact): the runs come
// from $MFTMirr's copy and the scan lists every file, without a word.
TEST_F(NtfsFaultsTest, RecordZeroWhoseFirstRunIsAHoleIsReadFromItsMirror) {
    VolumeCopy copy("faults.img");
    copy.patch(0, [](platform::MutableBytes bytes, ntfs::RecordHeader& header) {
        const auto data = ntfs::findAttribute(bytes, header, ntfs::attr::kData);
        ASSERT_TRUE(data && data->nonResident);
        const std::size_t pairs = data->offset + data->mappingPairsOffset;
        const std::size_t lengthBytes = bytes[pairs] & 0x0F;
        // The first pair keeps its length and loses its cluster: a hole, the
        // runs after it gone.
        bytes[pairs] = static_cast<std::uint8_t>(lengthBytes);
        bytes[pairs + 1 + lengthBytes] = 0;
    });
    ASSERT_TRUE(platform::UseDiskImages(copy.path()));
    recoverytest::runNtfsScan(true, platform::physicalDriveName(0), "Disk 0", 0);
    ExpectEveryFileAsFlsLists(volume(), "faults.all.fls");
    EXPECT_TRUE(boxes_.boxes().empty());
}

// A boot sector whose cluster size was damaged places both MFT copies where
// none lies: the scan blames the boot sector, not record 0, in a captioned box.
TEST_F(NtfsFaultsTest, ABootSectorThatMisplacesTheMftIsBlamed) {
    VolumeCopy copy("faults.img");
    constexpr std::uint64_t kSectorsPerCluster = 0x0D;
    copy.poke(kSectorsPerCluster, static_cast<std::uint8_t>(copy.boot().sectorsPerCluster / 2));
    ASSERT_TRUE(platform::UseDiskImages(copy.path()));
    ASSERT_EQ(g_FileRecovery.ReadNtfsBootSectorFullScan(), 0);
    g_bStepAborted = false;
    g_bWorkerBusy = true;
    g_FileRecovery.StartReadMft(&g_nWorkCounter, &g_bWorkerBusy);
    testsupport::waitOrDie("the MFT reader", [] { return !g_bWorkerBusy.load(); });
    EXPECT_TRUE(g_bStepAborted.load());
    ASSERT_EQ(boxes_.boxes().size(), 1u);
    EXPECT_EQ(boxes_.boxes()[0].caption, "Error");
    const std::string mft = std::to_string(copy.boot().mftStartCluster);
    const std::string mirror = std::to_string(copy.boot().mftMirrorStartCluster);
    EXPECT_EQ(boxes_.boxes()[0].text,
              "The file system cannot be scanned: its boot sector is damaged: neither cluster " + mft +
                  " (the MFT) nor cluster " + mirror +
                  " ($MFTMirr), where it places them, holds an MFT record.Please try Deep Scan.");
}

struct DamageCase {
    const char* name;
    std::uint64_t size;  // as listed
    // Changes the file's $DATA attribute (its offset in the record given).
    void (*damage)(platform::MutableBytes record, std::size_t data);
};

void PutLe64(platform::MutableBytes bytes, std::size_t at, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

class DamagedSizeTest : public NtfsFaultsTest, public ::testing::WithParamInterface<DamageCase> {};

// A damaged record's size or runs reach far beyond the volume: the file is
// flagged, and no more of it is written than the volume holds of it.
TEST_P(DamagedSizeTest, IsFlaggedAndNeverWrittenPastWhatTheVolumeHolds) {
    const DamageCase& c = GetParam();
    VolumeCopy copy("faults.img");
    const std::uint64_t record = FlsRecord("faults.all.fls", "big-gone.bin");
    copy.patch(record, [&](platform::MutableBytes bytes, ntfs::RecordHeader& header) {
        const auto data = ntfs::findAttribute(bytes, header, ntfs::attr::kData);
        ASSERT_TRUE(data && data->nonResident);
        c.damage(bytes, data->offset);
    });
    ASSERT_TRUE(platform::UseDiskImages(copy.path()));
    recoverytest::runNtfsScan(false, platform::physicalDriveName(0), "", 0);
    const auto found = filesOfRecord(record);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->damaged, 1);
    EXPECT_EQ(found[0]->size, c.size);
    EXPECT_EQ(filesOfRecord(FlsRecord("faults.all.fls", "Kept/c.txt")).at(0)->damaged, 0);
    ASSERT_EQ(g_FileRecovery.ExtractNtfsFileFastScan(extracted(), record, found[0]->size), 2);
    EXPECT_LE(fs::file_size(extracted()), 300000u + 4096u);
}

INSTANTIATE_TEST_SUITE_P(Records, DamagedSizeTest,
                         ::testing::Values(DamageCase{"SizesOf16TiB", 1ull << 44,
                                                      [](platform::MutableBytes r, std::size_t data) {
                                                          for (std::size_t field : {0x28, 0x30, 0x38})
                                                              PutLe64(r, data + field, 1ull << 44);
                                                      }},
                                           // The first run's cluster moved 2^24 clusters on, past the 32 MiB volume.
                                           DamageCase{"RunPastTheVolume", 300000,
                                                      [](platform::MutableBytes r, std::size_t data) {
                                                          const std::size_t pairs = data + r[data + 0x20];
                                                          const std::size_t lengthBytes = r[pairs] & 0x0F;
                                                          r[pairs + 1 + lengthBytes + ((r[pairs] >> 4) - 1)] = 0x7F;
                                                      }}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
