#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "FatScanTestSupport.h"
#include "RecoveryTestSupport.h"
#include "engine/common/ProgressState.h"
#include "engine/recovery/FileRecovery.h"
#include "engine/recovery/NodeStack.h"
#include "engine/recovery/SaveNames.h"
#include "platform/Device.h"
#include "platform/DiskImages.h"
#include "platform/Files.h"
#include "platform/Volumes.h"
#include "tests/support/FileBytes.h"
#include "tests/support/TempPath.h"
#include "tests/support/WorkerEnd.h"

namespace fs = std::filesystem;

void PrintTo(TargetPlace place, std::ostream* out) {
    const char* names[] = {"Elsewhere", "ScannedDrive", "CannotTell"};
    *out << names[static_cast<int>(place)];
}

namespace {

// Files the saves leave out: the sparse files of 5,000,000,000 bytes.
constexpr std::uint64_t kLargestSavedFile = 64ull << 20;

std::string SaveFixture(const std::string& name) {
    const char* root = std::getenv("VELMARIS_TEST_DATA");
    return std::string(root ? root : ".") + "/save/" + name;
}

std::string Bytes(const fs::path& path) { return testsupport::fileBytes(path); }

std::string FromUtf8(const fs::path& path) {
    const std::u8string text = path.generic_u8string();
    return {text.begin(), text.end()};
}

// What icat gave for each path fls lists (a path may name several records).
std::multimap<std::string, std::string> Expected(const std::string& name) {
    std::multimap<std::string, std::string> files;
    std::ifstream list(SaveFixture(name + ".expect/list"));
    for (std::string line; std::getline(list, line);) {
        const std::size_t tab = line.find('\t');
        files.emplace(line.substr(tab + 1), Bytes(SaveFixture(name + ".expect/" + line.substr(0, tab))));
    }
    return files;
}

template <typename Node>
void TickAll(Node* root, std::uint64_t largest = kLargestSavedFile) {
    WalkTree(root, [&](Node* node) {
        node->checked = node->size <= largest ? 1 : 0;
        return true;
    });
}

// The saved files by their path below the volume's folder.
std::map<std::string, fs::path> SavedBelowVolume(const fs::path& out) {
    std::map<std::string, fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(out)) {
        if (!entry.is_regular_file()) continue;
        const std::string relative = FromUtf8(fs::relative(entry.path(), out));
        files[relative.substr(relative.find('/') + 1)] = entry.path();
    }
    return files;
}

// Every saved file that fls names holds the bytes icat gave; `must` are among them.
// `reused`: deleted files whose clusters a later file took; no tool can say what they held.
void ExpectSavedAsIcat(const fs::path& out, const std::string& name, const std::set<std::string>& must,
                       const std::set<std::string>& reused = {}) {
    auto expected = Expected(name);
    for (const std::string& path : reused) expected.erase(path);
    std::set<std::string> matched;
    for (const auto& [path, file] : SavedBelowVolume(out)) {
        const auto [first, last] = expected.equal_range(path);
        if (first == last) continue;
        const std::string bytes = Bytes(file);
        bool same = false;
        for (auto it = first; it != last; ++it) same = same || it->second == bytes;
        EXPECT_TRUE(same) << path;
        matched.insert(path);
    }
    for (const std::string& path : must) EXPECT_EQ(matched.count(path), 1u) << path;
}

char Fat32Letter() {
    for (char letter = 'C'; letter <= 'Z'; ++letter) {
        platform::VolumeInformation info;
        if (platform::GetVolumeInformationA(std::string(1, letter) + ":\\", info) && info.FileSystemName == "FAT32")
            return letter;
    }
    return 0;
}

void RunNtfsFullScan(const std::string& device, std::uint64_t offset) {
    recoverytest::waitUntilReleasable();
    g_FileRecovery.ResetSession();
    g_FileRecovery.ClearScanTarget();
    g_FileRecovery.SetScanTarget(device, "Disk 0", offset, 0);
    g_FileRecovery.SetFileSystemName("NTFS");
    g_FileRecovery.ClearNtfsBootFields();
    ASSERT_EQ(g_FileRecovery.ReadNtfsBootSectorFullScan(), 0);
    g_bWorkerBusy = true;
    g_FileRecovery.StartReadMftFullScan(&g_nWorkCounter, &g_bWorkerBusy);
    recoverytest::waitUntilClear(g_bWorkerBusy, "the MFT read");
    g_bWorkerBusy = true;
    g_FileRecovery.StartBuildNtfsTreeFullScan(&g_nWorkCounter, &g_bWorkerBusy);
    recoverytest::waitUntilClear(g_bWorkerBusy, "the NTFS tree build");
}

class SaveFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_FileRecovery.InitSession();
        out_ = testsupport::uniqueTempPath(std::string("velmaris-save-") +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(out_);
        fs::create_directories(out_);
    }
    void TearDown() override {
        platform::LimitFileWritesForTest(std::nullopt);
        platform::NotifyFileWritesForTest(nullptr);
        platform::DenyCreationForTest("");
        platform::FailFolderFlushesForTest(platform::kErrorSuccess);
        platform::RefuseVolumeFlushesForTest(false);
        platform::FailFileFlushesForTest(platform::kErrorSuccess);
        platform::RefuseVolumeOpensForTest(0);
        recoverytest::waitUntilClear(g_bReleasing, "the release of old results");
        g_FileRecovery.InitSession();
        platform::UseDiskImages("");
        fs::remove_all(out_);
    }

    template <typename Start>
    SaveReport Save(Start start, const std::string& folder) {
        g_nWorkCounter = 0;
        g_bWorkerBusy = true;
        (g_FileRecovery.*start)(folder, &current_, &g_nWorkCounter, &g_bWorkerBusy);
        recoverytest::waitUntilClear(g_bWorkerBusy, "the save");
        return g_FileRecovery.GetSaveReport();
    }
    template <typename Start>
    SaveReport Save(Start start) {
        return Save(start, out_.string());
    }

    fs::path out_;
    SharedText current_;
    recoverytest::BoxRecorder boxes_;
};

TEST(SaveNamesTest, NamesFromADiskBecomeOnePlainName) {
    const std::u16string longName(255, u'n');
    const struct {
        std::u16string name;
        std::string clean;
    } cases[] = {
        {u"..", "_"},
        {u".", "_"},
        {u"a\\..\\b", "a_.._b"},
        {u"../../etc/passwd", ".._.._etc_passwd"},
        {u"a&b", "a&b"},
        {u"con", "_con"},
        {u"CON.txt", "_CON.txt"},
        {u"nul .txt", "_nul .txt"},
        {u"Lpt9.log", "_Lpt9.log"},
        {u"com10", "com10"},
        {u"console", "console"},
        {u"name. . ", "name"},
        {u"a:b*c?d\"e<f>g|h/i", "a_b_c_d_e_f_g_h_i"},
        {u"tab\there\x7f", "tab_here_"},
        {u"", "_"},
        {u"Привет мир.txt", "Привет мир.txt"},
        {u"\xD800lone", "\xEF\xBF\xBDlone"},
        {longName, std::string(255, 'n')},
        {std::u16string(300, u'x') + u".jpeg", std::string(250, 'x') + ".jpeg"},
        {u"CONIN$", "_CONIN$"},
        {u"conout$.txt", "_conout$.txt"},
        // Cut at 255 units, these would end in a blank and a dot.
        {std::u16string(254, u'n') + u" x", std::string(254, 'n')},
        {std::u16string(254, u'a') + u".an-extension-far-too-long", std::string(254, 'a')},
    };
    for (const auto& c : cases) EXPECT_EQ(CleanFileName(c.name), c.clean) << c.clean;
    EXPECT_EQ(NumberedName(std::string(255, 'n'), 2), std::string(251, 'n') + " (2)");
    EXPECT_EQ(NumberedName("photo.jpg", 3), "photo (3).jpg");
    OutputNames names;
    EXPECT_EQ(names.claim("f", "Read.me"), "Read.me");
    EXPECT_EQ(names.claim("f", "READ.ME"), "READ (2).ME");
    EXPECT_EQ(names.claim("g", "read.me"), "read.me");
}

TEST_F(SaveFilesTest, NtfsFullScanSavesEveryTickedFileAsIcatReadsIt) {
    ASSERT_TRUE(platform::UseDiskImages(SaveFixture("save.img")));
    RunNtfsFullScan(platform::physicalDriveName(0), 0);
    TickAll(g_FileRecovery.GetNtfsRoot());
    const SaveReport report = Save(&CFileRecovery::StartSaveNtfsFilesFullScan);
    EXPECT_EQ(report.summary(), "Successful.");
    EXPECT_GE(report.saved, 6u);
    ExpectSavedAsIcat(out_, "save", {"Big/block.bin", "Big/blockplus.bin", "Docs/hello.txt", "Docs/Inner/frag.bin"});
    const auto saved = SavedBelowVolume(out_);
    EXPECT_EQ(fs::file_size(saved.at("Big/block.bin")), 409600u);
    EXPECT_EQ(fs::file_size(saved.at("Big/blockplus.bin")), 409601u);
    EXPECT_EQ(g_nWorkCounter.load(), report.bytesWritten);
}

// The records of one folder's files lie spread over the MFT among those of
// other folders: the save still reads each block of records once.
TEST_F(SaveFilesTest, NtfsSaveReadsEachBlockOfRecordsOnce) {
    ASSERT_TRUE(platform::UseDiskImages(SaveFixture("spread.img")));
    RunNtfsFullScan(platform::physicalDriveName(0), 0);
    TickAll(g_FileRecovery.GetNtfsRoot());
    std::mutex lock;
    std::map<std::uint64_t, int> blockReads;  // the save's reads of whole 64 KiB blocks, by offset
    platform::InjectDeviceFaultsForTest([&](bool write, std::uint64_t offset, std::size_t length) {
        if (!write && length == 64 * 1024) {
            std::lock_guard guard(lock);
            ++blockReads[offset];
        }
        return std::optional<platform::DeviceTransferFault>{};
    });
    const SaveReport report = Save(&CFileRecovery::StartSaveNtfsFilesFullScan);
    platform::InjectDeviceFaultsForTest({});
    EXPECT_EQ(report.summary(), "Successful.");
    EXPECT_EQ(report.saved, 600u);
    EXPECT_GE(blockReads.size(), 10u);
    for (const auto& [offset, reads] : blockReads) EXPECT_EQ(reads, 1) << "block at " << offset;
    ExpectSavedAsIcat(out_, "spread", {"Folder 2/file 1.bin", "Folder 6/file 599.bin"});
}

TEST_F(SaveFilesTest, NtfsScanFixtureAtADiskOffsetKeepsUnicodeNames) {
    ASSERT_TRUE(platform::UseDiskImages(recoverytest::fixture("disk.img")));
    RunNtfsFullScan(platform::physicalDriveName(0), 2048 * 512);
    TickAll(g_FileRecovery.GetNtfsRoot());
    const SaveReport report = Save(&CFileRecovery::StartSaveNtfsFilesFullScan);
    EXPECT_EQ(report.failed, 0u) << report.summary();
    ExpectSavedAsIcat(out_, "ntfsdisk", {"Docs/hello.txt", "Docs/Inner/Привет мир.txt"});
}

TEST_F(SaveFilesTest, FatFullScanAndFastScanSaveAsIcatReadsThem) {
    ASSERT_TRUE(platform::UseDiskImages(SaveFixture("save32.img")));
    FatTreeNode* volume = fatscantest::fullScan(platform::physicalDriveName(0), "Disk 0", 0, true);
    ASSERT_NE(volume, nullptr);
    TickAll(g_FileRecovery.GetFatRoot());
    SaveReport report = Save(&CFileRecovery::StartSaveFat32FilesFullScan);
    EXPECT_EQ(report.summary(), "Successful.");
    ExpectSavedAsIcat(out_, "save32", {"Big/block.bin", "Big/blockplus.bin", "Docs/Inner/frag.bin", "Docs/keep.bin"},
                      {"_ole.bin"});

    fs::remove_all(out_);
    fs::create_directories(out_);
    ASSERT_TRUE(platform::UseDiskImages(fatscantest::fixture("fatscan", "disk32.img")));
    ASSERT_NE(Fat32Letter(), 0);
    volume = fatscantest::fastScanAll(platform::volumeDeviceName(Fat32Letter()), true);
    ASSERT_NE(volume, nullptr);
    TickAll(g_FileRecovery.GetFatRoot());
    report = Save(&CFileRecovery::StartSaveFat32FilesFastScan);
    EXPECT_EQ(report.failed, 0u) << report.summary();
    EXPECT_GT(report.saved, 3u);
}

// A carved tree built by hand over an image of random bytes, with names no
// disk should be trusted with.
class CarvedSaveTest : public SaveFilesTest {
protected:
    void SetUp() override {
        SaveFilesTest::SetUp();
        ASSERT_TRUE(platform::UseDiskImages(SaveFixture("carve.img")));
        g_FileRecovery.SetScanTarget(platform::physicalDriveName(0), "Disk 0", 0, 8192);
        root_ = g_FileRecovery.GetCarvedRoot();
        recovered_ = Add(root_, "Recovered Files", kAttrFolder, 0, 0);
        folder_ = Add(recovered_, "recovered_jpg_files", kAttrFolder, 0, 0);
        const std::string longName(255, 'L');
        const char* names[] = {"..",
                               "a\\..\\b",
                               "a&b",
                               "con",
                               "Case.jpg",
                               "CASE.JPG",
                               "case.jpg",
                               "\x80\x9a.jpg",
                               longName.c_str(),
                               "..\\..\\escape.jpg",
                               "ok.jpg"};
        std::uint64_t location = 0;
        for (const char* name : names) {
            const std::uint32_t size =
                name == std::string("ok.jpg") ? 409601u : 2048u + static_cast<std::uint32_t>(location / 512);
            files_.push_back(Add(folder_, name, kAttrFile, location, size));
            location += 512 * 7;
        }
    }

    CarvedFileNode* Add(CarvedFileNode* parent, const std::string& name, int attribute, std::uint64_t location,
                        std::uint32_t size) {
        CarvedFileNode* node = AppendChild(parent, LastChild(parent), MakeNode<CarvedFileNode>());
        node->name = name;
        node->attribute = attribute;
        node->location = location;
        node->size = size;
        node->checked = 1;
        return node;
    }

    CarvedFileNode* root_ = nullptr;
    CarvedFileNode* recovered_ = nullptr;
    CarvedFileNode* folder_ = nullptr;
    std::vector<CarvedFileNode*> files_;
};

TEST_F(CarvedSaveTest, CraftedNamesAllLandInsideTheFolderAndNoneIsOverwritten) {
    const SaveReport report = Save(&CFileRecovery::StartSaveCarvedFiles);
    EXPECT_EQ(report.summary(), "Successful.");
    EXPECT_EQ(report.saved, files_.size());
    const std::string image = Bytes(SaveFixture("carve.img"));
    std::set<std::string> names;
    std::size_t count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(out_)) {
        const std::string relative = FromUtf8(fs::relative(entry.path(), out_));
        EXPECT_FALSE(relative.starts_with("..")) << relative;
        if (!entry.is_regular_file()) continue;
        ++count;
        EXPECT_EQ(relative.substr(0, relative.rfind('/')), "Recovered Files/recovered_jpg_files");
        names.insert(relative.substr(relative.rfind('/') + 1));
    }
    EXPECT_EQ(count, files_.size());
    for (const char* name : {"_", "a_.._b", "a&b", "_con", "Case.jpg", "CASE (2).JPG", "case (3).jpg", "€š.jpg",
                             ".._.._escape.jpg", "ok.jpg"})
        EXPECT_EQ(names.count(name), 1u) << name;
    EXPECT_EQ(names.count(std::string(255, 'L')), 1u);
    const fs::path folder = out_ / "Recovered Files" / "recovered_jpg_files";
    EXPECT_EQ(Bytes(folder / "ok.jpg"), image.substr(files_.back()->location, 409601));
    EXPECT_EQ(Bytes(folder / "a&b"), image.substr(files_[2]->location, files_[2]->size));
}

TEST_F(CarvedSaveTest, FailingTargetsGiveATrueReport) {
    // A disk that fills up after 10,000 bytes: the save stops there, since
    // no later file would fit either.
    platform::LimitFileWritesForTest(10000);
    SaveReport report = Save(&CFileRecovery::StartSaveCarvedFiles);
    EXPECT_FALSE(report.successful());
    EXPECT_EQ(report.failed, 1u);
    EXPECT_TRUE(report.targetFull);
    EXPECT_GT(report.left, 0u);
    EXPECT_EQ(report.saved + report.failed + report.left, files_.size());
    EXPECT_EQ(report.bytesWritten, 10000u);
    EXPECT_NE(report.summary().find("the target disk is full"), std::string::npos) << report.summary();
    EXPECT_NE(report.summary().find("The target disk is full, so the save stopped: " + std::to_string(report.left) +
                                    " more ticked files were not saved."),
              std::string::npos)
        << report.summary();
    platform::LimitFileWritesForTest(std::nullopt);

    // A folder that refuses writing.
    const fs::path readOnly = out_ / "ro";
    fs::create_directories(readOnly);
    platform::DenyCreationForTest(readOnly.string());
    report = Save(&CFileRecovery::StartSaveCarvedFiles, readOnly.string());
    EXPECT_EQ(report.saved, 0u);
    EXPECT_EQ(report.failed, files_.size());
    EXPECT_NE(report.summary().find("access denied"), std::string::npos) << report.summary();
    platform::DenyCreationForTest("");

    // A folder that is not there (a stick pulled out): one failure, one report.
    report = Save(&CFileRecovery::StartSaveCarvedFiles, (out_ / "missing" / "deeper").string());
    EXPECT_EQ(report.failed, 1u);
    EXPECT_TRUE(report.targetGone);
    EXPECT_EQ(report.left, files_.size() - 1);
    EXPECT_FALSE(report.successful());
    EXPECT_NE(report.summary().find("The folder for the recovered files is gone, so the save stopped"),
              std::string::npos)
        << report.summary();
}

// The window found 1 MiB free: a sparse file of 5,000,000,000 bytes would
// need far more, and the save stops where the room ends.
TEST_F(SaveFilesTest, SaveNeverWritesMoreThanTheFreeSpaceItWasGiven) {
    ASSERT_TRUE(platform::UseDiskImages(recoverytest::fixture("disk.img")));
    RunNtfsFullScan(platform::physicalDriveName(0), 2048 * 512);
    TickAll(g_FileRecovery.GetNtfsRoot(), 5000000000ull);
    constexpr std::uint64_t kRoom = 1 << 20;
    g_FileRecovery.SetSaveSpaceLimit(kRoom);
    const SaveReport report = Save(&CFileRecovery::StartSaveNtfsFilesFullScan);
    EXPECT_TRUE(report.targetFull) << report.summary();
    EXPECT_FALSE(report.successful());
    EXPECT_EQ(report.bytesWritten, kRoom);
    std::uint64_t onDisk = 0;
    for (const auto& [path, file] : SavedBelowVolume(out_)) onDisk += fs::file_size(file);
    // The file the target could not take whole is removed again.
    EXPECT_LT(onDisk, kRoom);
    EXPECT_NE(report.summary().find("the file is removed"), std::string::npos) << report.summary();
    EXPECT_NE(report.summary().find("The target disk is full"), std::string::npos) << report.summary();

    // The limit holds for one save only.
    fs::remove_all(out_);
    fs::create_directories(out_);
    TickAll(g_FileRecovery.GetNtfsRoot());
    EXPECT_EQ(Save(&CFileRecovery::StartSaveNtfsFilesFullScan).summary(), "Successful.");
}

TEST_F(CarvedSaveTest, StopKeepsWhatWasWrittenAndSaysSo) {
    g_nProgressTotal = 0;
    g_bStopRequested = false;
    files_[0]->checked = 0;
    // A save stopped before it starts writes nothing and is no success.
    platform::DenyCreationForTest("");
    g_bWorkerBusy = true;
    g_bStopRequested = true;
    CarvedSaveParams params;
    params.root = root_;
    params.devicePath = platform::physicalDriveName(0);
    params.targetFolder = out_.string();
    params.busy = &g_bWorkerBusy;
    SaveReportBox box;
    params.report = &box;
    SaveCarvedFilesThreadProc(&params);
    EXPECT_FALSE(g_bWorkerBusy.load());
    EXPECT_FALSE(g_bStopRequested.load());
    EXPECT_TRUE(box.get().stopped);
    EXPECT_FALSE(box.get().successful());
    EXPECT_EQ(box.get().saved, 0u);
    // Counted against all that was ticked, not against what the save reached.
    EXPECT_EQ(box.get().ticked, 10u);
    EXPECT_EQ(box.get().left, 10u);
    EXPECT_EQ(box.get().summary(), "0 of 10 files saved; the save was stopped.");
}

TEST(SaveReportTest, SummaryCountsAgainstEveryTickedFile) {
    const auto report = [](std::uint64_t ticked, std::uint64_t saved, std::uint64_t partial, std::uint64_t failed,
                           bool stopped) {
        SaveReport r;
        r.finished = true;
        r.stopped = stopped;
        r.ticked = ticked;
        r.saved = saved;
        r.partial = partial;
        r.failed = failed;
        return r;
    };
    const struct {
        SaveReport report;
        const char* summary;
    } cases[] = {
        {report(10000, 5080, 0, 0, true), "5,080 of 10,000 files saved; the save was stopped."},
        {report(10000, 5080, 0, 1, true), "5,080 of 10,000 files saved, 1 failed; the save was stopped.\n..."},
        {report(3, 1, 1, 1, false), "1 of 3 files saved, 1 saved in part, 1 failed.\n..."},
        {report(2, 2, 0, 0, false), "Successful."},
    };
    for (const auto& c : cases) EXPECT_EQ(c.report.summary(), c.summary);
}

// Every save ends once, its report stored before the busy flag clears, with
// nothing ticked as with every file ticked, whether the stop comes before its
// first step or after its end; saved again after a late stop, it saves as
// before.
TEST_F(CarvedSaveTest, EverySaveEndsOnceWithNothingTickedOrAStopBeforeOrAfter) {
    using testsupport::StopCase;
    int run = 0;
    const auto save = [&](bool stopFirst) {
        const fs::path folder = out_ / std::to_string(run++);
        fs::create_directories(folder);
        g_bWorkerBusy = true;
        const auto start = [&] {
            g_FileRecovery.StartSaveCarvedFiles(folder.string(), &current_, &g_nWorkCounter, &g_bWorkerBusy);
        };
        if (stopFirst) {
            testsupport::startHeld(start, [] { g_bStopRequested = true; });
        } else {
            start();
        }
        std::string atEnd;
        testsupport::expectSingleEnd("the save", g_bWorkerBusy,
                                     [&] { atEnd = g_FileRecovery.GetSaveReport().summary(); });
        const SaveReport report = g_FileRecovery.GetSaveReport();
        EXPECT_EQ(atEnd, report.summary());
        return report;
    };
    for (const bool ticked : {false, true}) {
        for (CarvedFileNode* file : files_) file->checked = ticked ? 1 : 0;
        for (const StopCase stop : {StopCase::None, StopCase::BeforeStart, StopCase::AfterEnd}) {
            SCOPED_TRACE(std::string(ticked ? "every file ticked, " : "nothing ticked, ") +
                         testsupport::stopCaseName(stop));
            SaveReport report = save(stop == StopCase::BeforeStart);
            if (stop == StopCase::BeforeStart) {
                EXPECT_TRUE(report.stopped) << report.summary();
                EXPECT_EQ(report.saved + report.failed, 0u);
                EXPECT_FALSE(g_bStopRequested.load()) << "the stop it obeyed is cleared";
                continue;
            }
            if (stop == StopCase::AfterEnd) {
                g_bStopRequested = true;
                report = save(false);
            }
            EXPECT_EQ(report.summary(), "Successful.");
            EXPECT_EQ(report.saved, ticked ? files_.size() : 0u);
        }
    }
}

// A file whose end lies past the disk's (an image cut short): the sectors
// that can be read are kept, the rest is zeros, and the report says which
// file is saved only in part, by its path in the saved folder.
TEST_F(CarvedSaveTest, AFileRunningPastTheDiskKeepsWhatCouldBeReadAndSaysWhere) {
    for (CarvedFileNode* file : files_) file->checked = 0;
    constexpr std::uint64_t kDiskBytes = 4 * 1024 * 1024;
    CarvedFileNode* cut = Add(folder_, "cut.jpg", kAttrFile, kDiskBytes - 1024, 4096);
    Add(folder_, "gone.jpg", kAttrFile, kDiskBytes + 4096, 4096);
    const SaveReport report = Save(&CFileRecovery::StartSaveCarvedFiles);
    EXPECT_FALSE(report.successful());
    EXPECT_EQ(report.ticked, 2u);
    EXPECT_EQ(report.saved, 0u);
    EXPECT_EQ(report.partial, 1u);
    EXPECT_EQ(report.failed, 1u);
    const fs::path folder = out_ / "Recovered Files" / "recovered_jpg_files";
    const std::string image = Bytes(SaveFixture("carve.img"));
    EXPECT_EQ(Bytes(folder / "cut.jpg"), image.substr(cut->location) + std::string(3072, '\0'));
    // Nothing of the other could be read: no empty file is left behind.
    EXPECT_FALSE(fs::exists(folder / "gone.jpg"));
    const std::string sep(1, platform::kPathSeparator);
    const std::string where = "Recovered Files" + sep + "recovered_jpg_files" + sep;
    EXPECT_NE(report.summary().find(where + "cut.jpg: saved in part"), std::string::npos) << report.summary();
    EXPECT_NE(report.summary().find(where + "gone.jpg: "), std::string::npos) << report.summary();
    EXPECT_NE(report.summary().find("1 saved in part"), std::string::npos) << report.summary();
}

// A file of many blocks is read a group of blocks ahead of its writing: it
// comes out byte for byte wherever it starts, and a tail past the disk's end
// comes out as zeros, said so.
TEST_F(CarvedSaveTest, AFileOfManyBlocksIsSavedByteForByte) {
    constexpr std::uint64_t kDiskBytes = 4 * 1024 * 1024;
    const std::string image = Bytes(SaveFixture("carve.img"));
    const struct {
        std::uint64_t location;
        std::uint32_t size;
        bool whole;
    } cases[] = {
        {0, static_cast<std::uint32_t>(kDiskBytes), true},
        {1000, static_cast<std::uint32_t>(kDiskBytes - 1000), true},
        {512, static_cast<std::uint32_t>(kDiskBytes), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location);
        for (CarvedFileNode* file : files_) file->checked = 0;
        CarvedFileNode* big = Add(folder_, "big.jpg", kAttrFile, c.location, c.size);
        const fs::path target = out_ / std::to_string(c.location);
        fs::create_directories(target);
        const SaveReport report = Save(&CFileRecovery::StartSaveCarvedFiles, target.string());
        big->checked = 0;
        EXPECT_EQ(report.successful(), c.whole) << report.summary();
        const std::string kept = image.substr(static_cast<std::size_t>(c.location), c.size);
        const std::string saved = Bytes(target / "Recovered Files" / "recovered_jpg_files" / "big.jpg");
        EXPECT_EQ(saved, kept + std::string(c.size - kept.size(), '\0'));
    }
}

// A save whose flush the target does not confirm says so, though every file
// was written: the flush of its volume or, where that cannot be had (Wine's
// drives), of each file.
TEST_F(CarvedSaveTest, AFlushTheTargetRefusesIsNoSuccess) {
    for (CarvedFileNode* file : files_) file->checked = 0;
    files_[2]->checked = 1;
    platform::FailFolderFlushesForTest(platform::kErrorIoDevice);
    platform::FailFileFlushesForTest(platform::kErrorIoDevice);
    const SaveReport report = Save(&CFileRecovery::StartSaveCarvedFiles);
    platform::FailFolderFlushesForTest(platform::kErrorSuccess);
    platform::FailFileFlushesForTest(platform::kErrorSuccess);
    EXPECT_EQ(report.saved, 1u);
    EXPECT_FALSE(report.successful());
    EXPECT_EQ(report.summary(),
              "1 of 1 files saved. The target disk did not confirm that the saved files are on it "
              "(write error 1117).");
}

// A file the user stops half way is removed, not left short; the files
// saved before it stay.
TEST_F(CarvedSaveTest, AFileStoppedHalfWayIsRemoved) {
    for (CarvedFileNode* file : files_) file->checked = 0;
    files_[2]->checked = 1;      // a&b, saved first
    files_.back()->checked = 1;  // ok.jpg, two blocks: stopped after the first
    g_bStopRequested = false;
    platform::NotifyFileWritesForTest([](std::uint64_t written) {
        if (written >= 409600) g_bStopRequested = true;
    });
    const SaveReport report = Save(&CFileRecovery::StartSaveCarvedFiles);
    platform::NotifyFileWritesForTest(nullptr);
    EXPECT_TRUE(report.stopped);
    EXPECT_EQ(report.saved, 1u);
    EXPECT_EQ(report.failed, 1u);
    const fs::path folder = out_ / "Recovered Files" / "recovered_jpg_files";
    EXPECT_TRUE(fs::exists(folder / "a&b"));
    EXPECT_FALSE(fs::exists(folder / "ok.jpg"));
    EXPECT_NE(report.summary().find("ok.jpg: the save was stopped"), std::string::npos) << report.summary();
}

// A stop that comes with the last ticked file's last write cost nothing:
// every file is saved, and the report says so, not that the save was stopped.
TEST_F(CarvedSaveTest, AStopAfterTheLastTickedFileLeavesTheSaveWhole) {
    for (CarvedFileNode* file : files_) file->checked = 0;
    files_[2]->checked = 1;  // a&b, one write, with files behind it in the walk
    g_bStopRequested = false;
    platform::NotifyFileWritesForTest([](std::uint64_t) { g_bStopRequested = true; });
    const SaveReport report = Save(&CFileRecovery::StartSaveCarvedFiles);
    platform::NotifyFileWritesForTest(nullptr);
    EXPECT_EQ(report.summary(), "Successful.");
    EXPECT_EQ(report.saved, 1u);
    EXPECT_TRUE(fs::exists(out_ / "Recovered Files" / "recovered_jpg_files" / "a&b"));
}

TEST_F(CarvedSaveTest, PreviewCopiesOneFileUnderACleanedName) {
    const std::string path = PreviewFilePath(out_.string(), "..\\con");
    EXPECT_EQ(fs::path(path).parent_path(), out_);
    EXPECT_EQ(fs::path(path).filename(), ".._con");
    const CarvedFileNode& file = *files_.back();
    EXPECT_EQ(g_FileRecovery.ExtractCarvedFile(path, file.location, file.size), 2);
    EXPECT_EQ(Bytes(path), Bytes(SaveFixture("carve.img")).substr(file.location, file.size));
}

TEST_F(SaveFilesTest, NtfsAndFatPreviewsMatchIcat) {
    ASSERT_TRUE(platform::UseDiskImages(SaveFixture("save.img")));
    RunNtfsFullScan(platform::physicalDriveName(0), 0);
    const auto expected = Expected("save");
    const std::string path = (out_ / "preview.bin").string();
    std::ifstream list(SaveFixture("save.expect/list"));
    for (std::string line; std::getline(list, line);) {
        const std::uint64_t record = std::stoull(line.substr(0, line.find('\t')));
        const std::string& bytes = expected.find(line.substr(line.find('\t') + 1))->second;
        EXPECT_EQ(g_FileRecovery.ExtractNtfsFileFullScan(path, record, bytes.size()), 2);
        EXPECT_EQ(Bytes(path), bytes) << line;
        // The fixture holds what it promises: a fragmented file and a resident one.
        DeviceByteSource device(platform::physicalDriveName(0));
        const RecoveredFileData data = LocateNtfsFile(device, 0, g_FileRecovery.GetMftRuns(),
                                                      g_FileRecovery.GetNtfsBootFields(), record, bytes.size());
        if (line.ends_with("frag.bin")) {
            EXPECT_GT(data.extents.size(), 1u);
        }
        if (line.ends_with("hello.txt")) {
            EXPECT_TRUE(data.isResident);
        }
    }

    ASSERT_TRUE(platform::UseDiskImages(SaveFixture("save32.img")));
    FatTreeNode* volume = fatscantest::fullScan(platform::physicalDriveName(0), "Disk 0", 0, true);
    WalkTree(volume, [&](FatTreeNode* node) {
        if (node->name != "frag.bin") return true;
        EXPECT_EQ(g_FileRecovery.ExtractFat32FileFullScan(path, node->firstCluster, node->size), 2);
        EXPECT_EQ(Bytes(path), Expected("save32").find("Docs/Inner/frag.bin")->second);
        DeviceByteSource device(platform::physicalDriveName(0));
        EXPECT_GT(LocateFatFile(device, 0, g_FileRecovery.GetFatBootFields(), node->firstCluster, node->size, false)
                      .extents.size(),
                  1u);
        return true;
    });
}

// Wine's drives of the folder forms (tests/engine/recovery/CMakeLists.txt):
// D: and E: stand for the images' volumes of those letters, S: is a drive
// whose root is D:\Sub (as subst makes one), Y: holds a link into D:\Sub and
// folders linked to D:'s and E:'s roots (as a volume is mounted in a
// folder), and \\localhost\dshare is a share of D:.
bool WineHasTheFolderForms() { return std::getenv("VELMARIS_WINE_DRIVE_D") && std::getenv("VELMARIS_WINE_DRIVE_Y"); }

// One carved file of disk 0 to save, ticked.
void TickOneCarvedFile() {
    CarvedFileNode* root = g_FileRecovery.GetCarvedRoot();
    CarvedFileNode* recovered = AppendChild(root, LastChild(root), MakeNode<CarvedFileNode>());
    recovered->name = "Recovered Files";
    CarvedFileNode* folder = AppendChild(recovered, LastChild(recovered), MakeNode<CarvedFileNode>());
    folder->name = "recovered_bin_files";
    CarvedFileNode* file = AppendChild(folder, LastChild(folder), MakeNode<CarvedFileNode>());
    file->name = "first.bin";
    file->attribute = kAttrFile;
    file->size = 4096;
    file->checked = 1;
}

// Whether a save asks first, told by what the chosen folder really lies on,
// whatever form its path takes; and a save there puts what it wrote on the
// medium, however the folder's volume can be reached. Disk 0's volume is D:,
// disk 1's E:. The forms Wine can make are real there (its own drives, links
// and shares); the rest stand in through the images' backend: a substituted
// drive (a DOS device defined with a path), a share of another machine, a
// volume that refuses to be opened.
TEST_F(SaveFilesTest, TellsWhereEachFormOfFolderLies) {
    // Two volumes of serial numbers apart.
    ASSERT_TRUE(
        platform::UseDiskImages(fatscantest::fixture("fatscan", "disk32.img") + ";" + SaveFixture("save32.img")));
    std::set<std::uint32_t> serials;
    for (char letter : {'D', 'E'}) {
        platform::VolumeInformation info;
        ASSERT_TRUE(platform::GetVolumeInformationA(std::string(1, letter) + ":\\", info)) << letter;
        serials.insert(info.VolumeSerialNumber);
    }
    ASSERT_EQ(serials.size(), 2u);
    ASSERT_TRUE(platform::DefineDosDeviceA(0, "S:", "D:\\Sub"));
    platform::ShareImageVolumeForTest("\\\\server\\d", 'D');
    platform::ShareImageVolumeForTest("\\\\server\\e", 'E');
    const bool wine = WineHasTheFolderForms();
    if (wine)
        for (const char* folder : {"D:\\Recovered", "D:\\Sub\\Deeper", "E:\\Other"}) fs::create_directories(folder);
    const std::string volumeD = platform::volumeDeviceName('D'), disk0 = platform::physicalDriveName(0);
    using Flush = SaveReport::Flush;
    enum Where { Wine, Anywhere };
    struct Case {
        const char* form;
        Where where;  // the forms only Wine makes need its drives
        std::string device;
        std::string folder;
        char refused;  // the volume that cannot be opened
        TargetPlace place;
    };
    const Case cases[] = {
        {"drive letter", Anywhere, volumeD, "D:\\Recovered", 0, TargetPlace::ScannedDrive},
        {"drive root", Anywhere, volumeD, "D:\\", 0, TargetPlace::ScannedDrive},
        {"another volume's drive", Anywhere, volumeD, "E:\\Other", 0, TargetPlace::Elsewhere},
        {"a folder off the disks", Anywhere, volumeD, out_.string(), 0, TargetPlace::Elsewhere},
        {"substituted drive", Anywhere, volumeD, "S:\\Deeper", 0, TargetPlace::ScannedDrive},
        {"link into the volume", Wine, volumeD, "Y:\\link\\Deeper", 0, TargetPlace::ScannedDrive},
        {"folder the volume is mounted in", Wine, volumeD, "Y:\\mnt\\Recovered", 0, TargetPlace::ScannedDrive},
        {"folder another volume is mounted in", Wine, volumeD, "Y:\\mntE\\Other", 0, TargetPlace::Elsewhere},
        {"UNC path of the volume", Wine, volumeD, "\\\\localhost\\dshare\\Recovered", 0, TargetPlace::ScannedDrive},
        {"share of the volume", Anywhere, volumeD, "\\\\server\\d\\Recovered", 0, TargetPlace::ScannedDrive},
        {"share of another volume", Anywhere, volumeD, "\\\\server\\e\\Other", 0, TargetPlace::Elsewhere},
        {"share, a disk scanned", Anywhere, disk0, "\\\\server\\e\\Other", 0, TargetPlace::CannotTell},
        {"the disk scanned", Anywhere, disk0, "D:\\Recovered", 0, TargetPlace::ScannedDrive},
        {"another disk", Anywhere, disk0, "E:\\Other", 0, TargetPlace::Elsewhere},
        {"volume that cannot be opened, a disk scanned", Anywhere, disk0, "E:\\Other", 'E', TargetPlace::CannotTell},
        {"volume that cannot be opened", Anywhere, volumeD, "E:\\Other", 'E', TargetPlace::CannotTell},
        {"the scanned volume, unopened", Anywhere, volumeD, "D:\\Recovered", 'D', TargetPlace::ScannedDrive},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.form) + ": " + c.folder + " after a scan of " + c.device);
        if (c.where == Wine && !wine) continue;
        g_FileRecovery.InitSession();
        g_FileRecovery.SetScanTarget(c.device, "", 0, 0);
        platform::RefuseVolumeOpensForTest(c.refused);
        EXPECT_EQ(g_FileRecovery.FindSaveTargetPlace(c.folder), c.place);
        platform::RefuseVolumeOpensForTest(0);
        // Wine's drives take no flush of their volume: each file is flushed
        // (on Windows a folder on a local volume gets the volume's flush).
        const bool real = wine || c.folder == out_.string();
        if (!real || c.folder.starts_with("\\\\server")) continue;
        TickOneCarvedFile();
        const SaveReport report = Save(&CFileRecovery::StartSaveCarvedFiles, c.folder);
        EXPECT_EQ(report.summary(), "Successful.");
        EXPECT_EQ(report.flushed, wine ? Flush::EachFile : Flush::Volume);
        EXPECT_TRUE(fs::exists(fs::path(c.folder) / "Recovered Files" / "recovered_bin_files" / "first.bin"));
        fs::remove_all(fs::path(c.folder) / "Recovered Files");
    }
    platform::ShareImageVolumeForTest("", 0);
}

// Where the volume cannot be had for a flush (a share, a volume this program
// may not open, Wine's drives), each file is flushed as it is written; where
// the target takes no flush at all, the report says the files may still be
// in the system's cache. Never "Successful." with nothing flushed and no word.
TEST_F(CarvedSaveTest, EveryTargetIsFlushedOrTheReportSaysSo) {
    for (CarvedFileNode* file : files_) file->checked = 0;
    files_[2]->checked = 1;
    files_.back()->checked = 1;
    using Flush = SaveReport::Flush;
    struct Outcome {
        Flush flushed;
        const char* summary;
    };
    const char* cached =
        "2 of 2 files saved. The saved files may still be in the system's cache, not yet on the target disk: it takes "
        "no flush.";
    const char* unconfirmed =
        "2 of 2 files saved. The target disk did not confirm that the saved files are on it (write error 1117).";
    struct Case {
        const char* target;
        bool volumeRefused;
        platform::Win32Error volumeError, fileError;
        Outcome host;                      // a volume of the host's own that opens (Windows, Linux)
        std::optional<Outcome> underWine;  // where Wine's volume takes no flush
    };
    const Case cases[] = {
        {"a volume that takes a flush",
         false,
         0,
         0,
         {Flush::Volume, "Successful."},
         Outcome{Flush::EachFile, "Successful."}},
        {"a volume whose flush fails",
         false,
         platform::kErrorIoDevice,
         0,
         {Flush::Volume, unconfirmed},
         Outcome{Flush::EachFile, "Successful."}},
        {"a share", true, 0, 0, {Flush::EachFile, "Successful."}, {}},
        {"a share that takes no flush", true, 0, platform::kErrorInvalidFunction, {Flush::EachFile, cached}, {}},
        {"a share whose flush fails", true, 0, platform::kErrorIoDevice, {Flush::EachFile, unconfirmed}, {}},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        platform::RefuseVolumeFlushesForTest(c.volumeRefused);
        platform::FailFolderFlushesForTest(c.volumeError);
        platform::FailFileFlushesForTest(c.fileError);
        const fs::path folder = out_ / std::to_string(run++);
        fs::create_directories(folder);
        const SaveReport report = Save(&CFileRecovery::StartSaveCarvedFiles, folder.string());
        platform::RefuseVolumeFlushesForTest(false);
        platform::FailFolderFlushesForTest(platform::kErrorSuccess);
        platform::FailFileFlushesForTest(platform::kErrorSuccess);
        const Outcome want = platform::RunningUnderWine() && c.underWine ? *c.underWine : c.host;
        EXPECT_EQ(report.saved, 2u);
        EXPECT_EQ(report.flushed, want.flushed);
        EXPECT_EQ(report.summary(), want.summary);
    }
}

}  // namespace
