// The Data Backup chooser and the Disk Copy wizard, driven through the real
// windows under Wine: whole disks copied onto larger blank disks are checked
// byte by byte and by sfdisk and sgdisk, the chooser offers no disk copy with
// one disk, and a target that could not be locked or became write-protected
// is never written.
#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include "ProgressReading.h"
#include "ScanRoad.h"

namespace {

namespace fs = std::filesystem;
using ui::kDialogMs;

constexpr int kDiskCopyButton = 1095;
constexpr int kSidePanelDiskCopy = 1097;
constexpr int kCopyDiskRadio = 1106;
constexpr int kCopyPartitionRadio = 1107;
constexpr int kDiskList = 1098;
constexpr int kBack = 1099;
constexpr int kNext = 1100;
constexpr int kMessage = 1112;
constexpr int kDeletePartitions = 1108;
constexpr int kKeepPartitions = 1109;
constexpr int kGuide = 1113;
constexpr int kPartitionCount = 3;  // the disk list's "Num of partitions"
constexpr const char* kBlankTarget = "The destination disk you chose holds no partitions.";
constexpr DWORD kCopyMs = 180000;
constexpr std::uint64_t kBlankBytes = 96ull << 20;
constexpr std::size_t kSignatureOffset = 440;
constexpr std::size_t kSectorBytes = 512;
constexpr std::size_t kTableOffset = 446;  // the MBR's four entries
constexpr std::size_t kTableBytes = 64;
constexpr const char* kAccepted =
    "All data from the source disk will be copied there. During copy operation, destination disk content will be "
    "deleted.";

std::string DiskCopyData(const std::string& name) { return ui::Env("VELMARIS_TEST_DATA") + "/diskcopy/" + name; }

// The offsets at which two byte strings differ, up to the shorter's end.
std::vector<std::size_t> Differences(const std::string& a, const std::string& b, std::size_t from, std::size_t to) {
    std::vector<std::size_t> at;
    for (std::size_t i = from; i < to && i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i]) at.push_back(i);
    return at;
}

bool AllZero(const std::string& bytes, std::size_t from) {
    for (std::size_t i = from; i < bytes.size(); ++i)
        if (bytes[i] != 0) return false;
    return true;
}

// The partition lines of `sfdisk --dump` as "start=S, size=C, type=T" (GUIDs
// and names left out), one a line.
std::string PartitionLines(const std::string& dump) {
    std::istringstream in(dump);
    std::string line, lines;
    while (std::getline(in, line)) {
        const std::size_t colon = line.find(" : start=");
        if (colon == std::string::npos) continue;
        std::string entry = line.substr(colon + 3);
        for (const char* drop : {", uuid=", ", name="})
            if (const std::size_t at = entry.find(drop); at != std::string::npos) entry.erase(at);
        lines += entry + "\n";
    }
    return lines;
}

class DataBackupUiTest : public ui::ScanRoadTest {
protected:
    // Starts the program on copies of the named images (or on blank disks of
    // 96 MiB for empty names), disk 0 first, in a folder that Unix tools reach.
    ::testing::AssertionResult StartOnDisks(const std::vector<std::string>& images, const std::string& tag) {
        // Wine numbers the processes of each prefix alike: the random part keeps
        // suites of other prefixes (and other runs) out of this folder.
        unixFolder_ = "/tmp/velmaris-" + tag + "-" + std::to_string(::GetCurrentProcessId()) + "-" +
                      std::to_string(std::random_device{}());
        folder_ = ui::WindowsPath(unixFolder_);
        fs::create_directories(folder_);
        for (std::size_t k = 0; k < images.size(); ++k) {
            const std::string target = folder_ + "\\disk" + std::to_string(k) + ".img";
            if (images[k].empty()) {
                std::ofstream blank(target, std::ios::binary);
                blank.seekp(static_cast<std::streamoff>(kBlankBytes - 1));
                blank.put('\0');
            } else if (!::CopyFileA(ui::WindowsPath(images[k]).c_str(), target.c_str(), FALSE)) {
                return ::testing::AssertionFailure() << "cannot copy " << images[k];
            }
            options_.images.push_back(target);
        }
        options_.program = ui::WindowsPath(VELMARIS_PROGRAM);
        program_ = std::make_unique<ui::RunningProgram>(options_);
        if (!program_->started()) return ::testing::AssertionFailure() << "the program did not start";
        window_ = ui::WaitForMainWindow(*program_, ui::kStartMs);
        if (!window_) return ::testing::AssertionFailure() << "no main window";
        return ::testing::AssertionSuccess();
    }

    std::string UnixDisk(int k) const { return unixFolder_ + "/disk" + std::to_string(k) + ".img"; }
    std::string Disk(int k) const { return options_.images[static_cast<std::size_t>(k)]; }

    // A Unix tool's output (sfdisk, sgdisk), run beside Wine.
    static std::string RunTool(const std::string& command) {
        std::string output;
        if (ui::RunUnix(command, output) < 0) return "did not end: " + command;
        return output;
    }

    // Opens the chooser through the main window's Disk Copy button.
    HWND OpenChooser() {
        ui::Press(::GetDlgItem(window_, kDiskCopyButton));
        HWND chooser = program_->WaitForTopWindow("Data Backup", kDialogMs);
        if (chooser) {
            EXPECT_TRUE(ui::AwaitHandled(chooser, kDialogMs)) << Describe();
        }
        return chooser;
    }

    // The side panel's link `id`: the panel is a top-level window of the
    // program whose inner window holds the links.
    HWND SidePanelLink(int id) const {
        HWND link = nullptr;
        program_->FindTopWindowWhere([&](HWND window) {
            for (HWND inner = ::GetWindow(window, GW_CHILD); inner && !link; inner = ::GetWindow(inner, GW_HWNDNEXT))
                link = ::GetDlgItem(inner, id);
            return link != nullptr;
        });
        return link;
    }

    // Chooses "Copy Disk" and presses "Next": the wizard opens.
    HWND OpenDiskCopy() {
        HWND chooser = OpenChooser();
        if (!chooser) return nullptr;
        ui::Press(::GetDlgItem(chooser, kCopyDiskRadio));
        ui::Press(::GetDlgItem(chooser, IDOK));
        HWND wizard = program_->WaitForTopWindow("Disk Copy", kDialogMs);
        if (wizard) {
            EXPECT_TRUE(ui::AwaitHandled(wizard, kDialogMs)) << Describe();
        }
        return wizard;
    }

    ui::RemoteList Disks(HWND wizard) const {
        return ui::RemoteList(program_->handle(), ::GetDlgItem(wizard, kDiskList));
    }

    // Clicks the row of disk `disk` and waits for the message line to read
    // `message`.
    void ClickDisk(HWND wizard, int disk, const std::string& message) {
        const int row = Disks(wizard).FindRow(1, std::to_string(disk));
        ASSERT_GE(row, 0) << "disk " << disk << " is not listed";
        Disks(wizard).ClickAt(row, 0, 40, 8);
        EXPECT_TRUE(ui::WaitUntil([&] { return ui::WindowText(::GetDlgItem(wizard, kMessage)) == message; }, kDialogMs))
            << "disk " << disk << ": " << ui::WindowText(::GetDlgItem(wizard, kMessage));
    }

    // Presses Next (or Finish) and waits for the press to be served: a step
    // shows another page's guide, Finish a question over the wizard.
    void PressNext(HWND wizard) {
        HWND next = ::GetDlgItem(wizard, kNext);
        ASSERT_TRUE(ui::WaitUntil([&] { return ::IsWindowEnabled(next) != FALSE; }, kDialogMs)) << "Next is disabled";
        const std::string guide = ui::WindowText(::GetDlgItem(wizard, kGuide));
        ui::Press(next);
        EXPECT_TRUE(ui::WaitUntil(
            [&] { return ui::WindowText(::GetDlgItem(wizard, kGuide)) != guide || !::IsWindowEnabled(wizard); },
            kDialogMs))
            << "Next was not served: " << Describe();
        EXPECT_TRUE(ui::AwaitHandled(wizard, kDialogMs)) << Describe();
    }

    // Waits until the wizard has served the input posted to it so far: a
    // mark posted after it (a check on the consent page's hidden "No" radio,
    // which that page sets anew) is taken after it.
    void AwaitPostedServed(HWND wizard) {
        const HWND mark = ::GetDlgItem(wizard, kKeepPartitions);
        ::PostMessageA(mark, BM_SETCHECK, BST_CHECKED, 0);
        EXPECT_TRUE(ui::WaitUntil([&] { return ::SendMessageA(mark, BM_GETCHECK, 0, 0) == BST_CHECKED; }, kDialogMs));
        ::SendMessageA(mark, BM_SETCHECK, BST_UNCHECKED, 0);
    }

    // Walks from the source page to the confirmation page.
    void ChooseDisks(HWND wizard, int source, int target, const std::string& picture = "") {
        ClickDisk(wizard, source, "Please click Next.");
        if (!picture.empty()) Screenshot(picture + "-source");
        PressNext(wizard);
        ChooseTarget(wizard, target, picture);
    }

    // The targets of these tests are blank: the last page asks no consent to
    // delete partitions that are not there, and Finish is ready at once.
    void ChooseTarget(HWND wizard, int target, const std::string& picture = "") {
        ClickDisk(wizard, target, kAccepted);
        if (!picture.empty()) Screenshot(picture + "-target");
        PressNext(wizard);
        EXPECT_EQ(ui::WindowText(::GetDlgItem(wizard, kNext)), "Finish");
        EXPECT_TRUE(ui::WaitUntil([&] { return ::IsWindowEnabled(::GetDlgItem(wizard, kNext)) != FALSE; }, kDialogMs));
        EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(wizard, kDeletePartitions)));
        EXPECT_EQ(ui::WindowText(::GetDlgItem(wizard, kGuide)).rfind(kBlankTarget, 0), 0u)
            << ui::WindowText(::GetDlgItem(wizard, kGuide));
        if (!picture.empty()) Screenshot(picture + "-confirm");
    }

    // Presses Finish and answers the question: the copy begins.
    void Finish(HWND wizard) {
        PressNext(wizard);
        EXPECT_NE(AnswerBox("NOTE!"), "") << Describe();
    }

    // Presses Finish, answers the question and waits for the outcome: from
    // the answer to the outcome the progress reads whole in every frame, both
    // of its lines alike.
    std::string FinishWatched(HWND wizard) {
        PressNext(wizard);
        const HWND note = program_->WaitForTopWindow("NOTE!", kDialogMs);
        if (!note) return "no question; " + Describe();
        ui::ProgressFrames frames(
            program_->handle(), note,
            [&] { return program_->FindTopWindow("Info") || program_->FindTopWindow("Copy disk error!"); },
            ui::ProgressFrames::Rules{false, true});
        ui::Press(::GetDlgItem(note, IDOK));
        const std::string outcome = Outcome(wizard);
        EXPECT_TRUE(frames.Stop()) << "from the question's OK to the outcome";
        return outcome;
    }

    // Waits for the outcome box after a copy and for the chooser to close.
    std::string Outcome(HWND wizard) {
        HWND box = nullptr;
        ui::WaitUntil(
            [&] { return (box = program_->FindTopWindow("Info")) || program_->FindTopWindow("Copy disk error!"); },
            kCopyMs);
        const std::string text = AnswerBox(box ? "Info" : "Copy disk error!");
        EXPECT_TRUE(ui::WaitUntil([&] { return !::IsWindow(wizard); }, kDialogMs)) << "the wizard stayed open";
        EXPECT_TRUE(ui::WaitUntil([&] { return !program_->FindTopWindow("Data Backup"); }, kDialogMs))
            << "the chooser stayed open";
        return text;
    }

    // The copy of an MBR disk equals its source but for the disk signature,
    // and the sectors past the source stay blank.
    void ExpectMbrCopy(const std::string& source, int target) {
        const std::string a = ui::FileBytes(source), b = ui::FileBytes(Disk(target));
        ASSERT_EQ(b.size(), kBlankBytes);
        for (std::size_t at : Differences(a, b, 0, a.size()))
            EXPECT_TRUE(at >= kSignatureOffset && at < kSignatureOffset + 4) << "byte " << at << " differs";
        EXPECT_TRUE(AllZero(b, a.size())) << "the copy wrote past the source's size";
    }

    // Copies disk 1, the MBR source, onto disk 2, a blank disk, through the
    // wizard (`wizard`): the progress dialog once it shows, or null.
    HWND StartMbrCopy(const std::string& tag, HWND& wizard) {
        if (!StartOnDisks({DiskCopyData("mbr-gap.img"), DiskCopyData("mbr-source.img"), ""}, tag)) return nullptr;
        wizard = OpenDiskCopy();
        if (!wizard) return nullptr;
        ChooseDisks(wizard, 1, 2);
        Finish(wizard);
        return program_->WaitForTopWindow("Operation Progress", kDialogMs);
    }

    // Posts a key to the focus of `window`'s thread and waits for what it
    // does: a message sent to the program is answered before posted keys.
    bool TypeAndWait(HWND window, UINT key, const std::function<bool()>& done) const {
        EXPECT_TRUE(ui::TypeKey(window, key));
        return ui::WaitUntil(done, kDialogMs);
    }

    // Tab until `control` holds the keys; whether it does.
    bool TabTo(HWND dialog, HWND control) const {
        for (int tab = 0; tab < 8 && ui::KeyboardOf(dialog).focus != control; ++tab) {
            const HWND before = ui::KeyboardOf(dialog).focus;
            TypeAndWait(dialog, VK_TAB, [&] { return ui::KeyboardOf(dialog).focus != before; });
        }
        return ui::KeyboardOf(dialog).focus == control;
    }

    // Down along the list `list` until `chosen` holds; false at its end.
    bool DownUntil(HWND wizard, int list, const std::function<bool()>& chosen) const {
        const ui::RemoteList rows(program_->handle(), ::GetDlgItem(wizard, list));
        while (!chosen()) {
            const int row = rows.Selected();
            if (row + 1 >= rows.Count() || !TypeAndWait(wizard, VK_DOWN, [&] { return rows.Selected() == row + 1; }))
                return false;
            EXPECT_TRUE(ui::AwaitHandled(wizard, kDialogMs));
        }
        return true;
    }

    // Enter presses Finish, Esc answers its question and then ends the wizard.
    void EscapeFinish(HWND wizard) const {
        HWND note = nullptr;
        ASSERT_TRUE(
            TypeAndWait(wizard, VK_RETURN, [&] { return (note = program_->FindTopWindow("NOTE!")) != nullptr; }))
            << "Enter did not press Finish; " << Describe();
        EXPECT_TRUE(TypeAndWait(note, VK_ESCAPE, [&] { return !::IsWindow(note); }));
        EXPECT_TRUE(TypeAndWait(wizard, VK_ESCAPE, [&] { return !::IsWindow(wizard); })) << Describe();
    }

    static bool Enabled(HWND wizard, int id) { return ::IsWindowEnabled(::GetDlgItem(wizard, id)) != FALSE; }

    // Disk Copy to disk 3, which holds partitions, with no click: the
    // chooser's checked choice is reached by Tab and the other taken by Up,
    // the disks are chosen by the arrows as a click chooses them, and so is
    // the consent among its radios.
    void WalkDiskCopyByKeysAlone() {
        const HWND chooser = OpenChooser();
        ASSERT_NE(chooser, nullptr) << Describe();
        const HWND copyDisk = ::GetDlgItem(chooser, kCopyDiskRadio);
        ASSERT_TRUE(TabTo(chooser, ::GetDlgItem(chooser, kCopyPartitionRadio))) << "Tab never reached the choice";
        EXPECT_TRUE(TypeAndWait(chooser, VK_UP, [&] { return ::SendMessageA(copyDisk, BM_GETCHECK, 0, 0) != 0; }));
        HWND wizard = nullptr;
        ASSERT_TRUE(TypeAndWait(chooser, VK_RETURN,
                                [&] { return (wizard = program_->FindTopWindow("Disk Copy")) != nullptr; }));
        const HWND list = ::GetDlgItem(wizard, kDiskList);
        ASSERT_TRUE(ui::WaitUntil([&] { return ui::KeyboardOf(wizard).focus == list; }, kDialogMs)) << Describe();
        EXPECT_TRUE(DownUntil(wizard, kDiskList, [&] {
            return ui::WindowText(::GetDlgItem(wizard, kMessage)) == "Please click Next.";
        })) << "the arrows never chose a source";
        ASSERT_TRUE(TypeAndWait(wizard, VK_RETURN, [&] { return Enabled(wizard, kBack); }));
        // Back is enabled in the midst of the step: the target page is whole
        // once the wizard has served it.
        ASSERT_TRUE(ui::AwaitHandled(wizard, kDialogMs));
        EXPECT_TRUE(DownUntil(wizard, kDiskList, [&] {
            return Enabled(wizard, kNext) && Disks(wizard).Text(Disks(wizard).Selected(), 1) == "3";
        })) << "the arrows never chose disk 3";
        ASSERT_TRUE(
            TypeAndWait(wizard, VK_RETURN, [&] { return ui::WindowText(::GetDlgItem(wizard, kNext)) == "Finish"; }));
        ASSERT_TRUE(TabTo(wizard, ::GetDlgItem(wizard, kKeepPartitions))) << Describe();
        EXPECT_TRUE(TypeAndWait(wizard, VK_UP, [&] { return Enabled(wizard, kNext); })) << "the arrows gave no consent";
        EXPECT_EQ(::SendMessageA(::GetDlgItem(wizard, kDeletePartitions), BM_GETCHECK, 0, 0), BST_CHECKED);
        EscapeFinish(wizard);
        EXPECT_TRUE(ui::WaitUntil([&] { return !::IsWindow(chooser); }, kDialogMs)) << "the chooser stayed";
    }

    // Copy Partition, the chooser's checked choice, with no click: the
    // arrows choose a partition and then a free space; the blank rows
    // between the disks that they pass choose nothing and ask nothing.
    void WalkCopyPartitionByKeysAlone() {
        constexpr int kList = 1102, kCopyBack = 1103, kCopyNext = 1104;
        const HWND chooser = OpenChooser();
        ASSERT_NE(chooser, nullptr) << Describe();
        HWND wizard = nullptr;
        ASSERT_TRUE(TypeAndWait(chooser, VK_RETURN,
                                [&] { return (wizard = program_->FindTopWindow("Copy Partition")) != nullptr; }));
        const HWND list = ::GetDlgItem(wizard, kList);
        ASSERT_TRUE(ui::WaitUntil([&] { return ui::KeyboardOf(wizard).focus == list; }, kDialogMs)) << Describe();
        EXPECT_TRUE(DownUntil(wizard, kList, [&] { return Enabled(wizard, kCopyNext); })) << "no source chosen";
        EXPECT_EQ(program_->FindTopWindow("Error!"), nullptr) << "a row the arrows passed asked something";
        ASSERT_TRUE(TypeAndWait(wizard, VK_RETURN, [&] { return Enabled(wizard, kCopyBack); }));
        // Until the step is served, Next may still be the source page's.
        ASSERT_TRUE(ui::AwaitHandled(wizard, kDialogMs));
        EXPECT_TRUE(DownUntil(wizard, kList, [&] { return Enabled(wizard, kCopyNext); })) << "no free space chosen";
        ASSERT_TRUE(TypeAndWait(wizard, VK_RETURN,
                                [&] { return ui::WindowText(::GetDlgItem(wizard, kCopyNext)) == "Finish"; }));
        EscapeFinish(wizard);
        EXPECT_TRUE(ui::WaitUntil([&] { return !::IsWindow(chooser); }, kDialogMs)) << "the chooser stayed";
    }

    std::string unixFolder_;
};

TEST_F(DataBackupUiTest, CopiesAnMbrDiskOntoALargerBlankDisk) {
    ASSERT_TRUE(StartOnDisks({DiskCopyData("mbr-gap.img"), DiskCopyData("mbr-source.img"), ""}, "backup-mbr"));
    HWND chooser = OpenChooser();
    ASSERT_NE(chooser, nullptr) << Describe();
    EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(chooser, kCopyDiskRadio)));
    EXPECT_EQ(::SendMessageA(::GetDlgItem(chooser, kCopyPartitionRadio), BM_GETCHECK, 0, 0), BST_CHECKED);
    Screenshot("data-backup-chooser");
    ui::Press(::GetDlgItem(chooser, kCopyDiskRadio));
    ui::Press(::GetDlgItem(chooser, IDOK));
    HWND wizard = program_->WaitForTopWindow("Disk Copy", kDialogMs);
    ASSERT_NE(wizard, nullptr) << Describe();
    ASSERT_TRUE(ui::AwaitHandled(wizard, kDialogMs)) << Describe();
    EXPECT_EQ(Disks(wizard).Count(), 3);
    // A blank disk's whole-disk record is no partition.
    EXPECT_EQ(Disks(wizard).Text(Disks(wizard).FindRow(1, "2"), kPartitionCount), "0");
    EXPECT_EQ(Disks(wizard).Text(Disks(wizard).FindRow(1, "1"), kPartitionCount), "3");
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(wizard, kBack)));
    ClickDisk(wizard, 1, "Please click Next.");
    Screenshot("disk-copy-source");
    PressNext(wizard);
    // The source is not offered as a target, and disk 0 is never one.
    EXPECT_EQ(Disks(wizard).Count(), 2);
    EXPECT_EQ(Disks(wizard).FindRow(1, "1"), -1) << "the source is offered as its own target";
    ClickDisk(wizard, 0, "Cannot select boot disk.");
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(wizard, kNext)));
    ChooseTarget(wizard, 2, "disk-copy");
    EXPECT_EQ(FinishWatched(wizard), "Disk copy completed.") << Describe();
    ExpectMbrCopy(DiskCopyData("mbr-source.img"), 2);

    const std::string sourceDump = RunTool("/usr/sbin/sfdisk --dump " + DiskCopyData("mbr-source.img"));
    const std::string targetDump = RunTool("/usr/sbin/sfdisk --dump " + UnixDisk(2));
    EXPECT_NE(PartitionLines(sourceDump), "") << sourceDump;
    EXPECT_EQ(PartitionLines(targetDump), PartitionLines(sourceDump)) << targetDump;
    EXPECT_NE(targetDump.find("label: dos"), std::string::npos) << targetDump;
}

// A copy cancelled half way: its progress agrees with itself while it runs,
// the target is left without a table that would claim partitions of data not
// all there, and the message says so without calling the cancel an error.
class SlowDiskCopyTest : public DataBackupUiTest {
protected:
    void SetUp() override { options_.environment.push_back({"VELMARIS_TEST_DISK_WRITE_DELAY_MS", "60"}); }
};

TEST_F(SlowDiskCopyTest, ACancelledCopyClaimsNoPartitionAndSaysTheTargetIsIncomplete) {
    HWND wizard = nullptr;
    const HWND progress = StartMbrCopy("backup-cancel", wizard);
    ASSERT_NE(progress, nullptr) << Describe();
    const HANDLE process = program_->handle();
    EXPECT_TRUE(ui::WaitUntil(
        [&] { return ui::ProgressLogCell(process, progress, 2, 1) == "Hard disk 1 to Hard disk 2"; }, kDialogMs))
        << "device: " << ui::ProgressLogCell(process, progress, 2, 1);

    // The count, the bars and their percentages at three moments of the copy.
    const auto readings = ui::ReadProgressAtMoments(process, progress, 3, kCopyMs);
    ASSERT_EQ(readings.size(), 3u) << "the copy ended before three moments were seen";
    for (const ui::ProgressReading& reading : readings) {
        EXPECT_TRUE(ui::ProgressAgrees(reading));
        // Both bars count the copied sectors; the copy moves their two
        // counters one after the other, so a tick may fall between them.
        EXPECT_LE(std::abs(reading.currentBar - reading.totalBar), 1) << reading.finished;
        EXPECT_EQ(reading.total, 131072) << "the source's sectors";
    }
    // Once a second has passed the time left is estimated.
    EXPECT_TRUE(ui::WaitUntil(
        [&] {
            const std::string left = ui::ProgressLogCell(process, progress, 7, 1);
            return !left.empty() && left.find_first_not_of("0123456789:") == std::string::npos;
        },
        kDialogMs))
        << ui::ProgressLogCell(process, progress, 7, 1);
    Screenshot("disk-copy-progress");
    ui::Press(::GetDlgItem(progress, IDCANCEL));

    HWND box = program_->WaitForTopWindow("Copy cancelled", kCopyMs);
    ASSERT_NE(box, nullptr) << Describe();
    Screenshot("disk-copy-cancelled");
    const std::string text = AnswerBox("Copy cancelled");
    EXPECT_NE(text.find("The copy was cancelled."), std::string::npos) << text;
    EXPECT_NE(text.find("The destination disk is incomplete and must not be used"), std::string::npos) << text;
    EXPECT_EQ(text.find("error"), std::string::npos) << text;
    EXPECT_TRUE(ui::WaitUntil([&] { return !::IsWindow(wizard); }, kDialogMs)) << "the wizard stayed open";

    // What was copied is the source's, but for the table: it claims nothing.
    const std::string a = ui::FileBytes(DiskCopyData("mbr-source.img")), b = ui::FileBytes(Disk(2));
    ASSERT_EQ(b.size(), kBlankBytes);
    EXPECT_TRUE(Differences(a, b, kSectorBytes, kSectorBytes * 800).empty()) << "the first chunk was not copied";
    EXPECT_TRUE(AllZero(b.substr(kTableOffset, kTableBytes), 0)) << "the target's table claims partitions";
    const std::string dump = RunTool("/usr/sbin/sfdisk --dump " + UnixDisk(2));
    EXPECT_EQ(PartitionLines(dump), "") << dump;
}

// Esc on the progress window as the copy ends, once no check for a stop is
// left (the copy is held before its last chunk until the stop comes): Esc
// stops as Cancel does, the copy runs to its end, and the message says so
// and what the target holds, which the target shows.
TEST_F(DataBackupUiTest, EscTooLateToStopTheCopySaysTheTargetHoldsTheWholeCopy) {
    options_.environment.push_back({"VELMARIS_TEST_HOLD_COPY_END", "1"});
    HWND wizard = nullptr;
    const HWND progress = StartMbrCopy("backup-late", wizard);
    ASSERT_NE(progress, nullptr) << Describe();
    // Held before its last chunk: every whole chunk of 800 sectors is copied.
    const std::uint64_t sectors = ui::FileBytes(DiskCopyData("mbr-source.img")).size() / kSectorBytes;
    const std::string held = std::to_string(sectors / 800 * 800) + "   /   " + std::to_string(sectors);
    std::string finished;
    EXPECT_TRUE(ui::WaitUntil(
        [&] { return (finished = ui::ProgressLogCell(program_->handle(), progress, 5, 1)) == held; }, kCopyMs))
        << "Finished: " << finished;
    EXPECT_TRUE(ui::TypeKey(progress, VK_ESCAPE));
    EXPECT_EQ(Outcome(wizard),
              "The copy was finished before it could be stopped: Hard disk 2 now holds a whole copy of Hard disk 1.")
        << Describe();
    ExpectMbrCopy(DiskCopyData("mbr-source.img"), 2);
}

// A target write-protected after it was chosen (a card's switch moved): the
// report names the cause and says nothing reached the disk, which is as it
// was.
TEST_F(DataBackupUiTest, ACopyOntoADiskWriteProtectedSinceItWasChosenSaysSoAndWritesNothing) {
    ASSERT_TRUE(StartOnDisks({DiskCopyData("mbr-gap.img"), DiskCopyData("mbr-source.img"), ""}, "backup-protected"));
    HWND wizard = OpenDiskCopy();
    ASSERT_NE(wizard, nullptr) << Describe();
    ChooseDisks(wizard, 1, 2);
    const std::string before = ui::FileBytes(Disk(2));
    ASSERT_TRUE(::SetFileAttributesA(Disk(2).c_str(), FILE_ATTRIBUTE_READONLY));
    Finish(wizard);
    const std::string text = Outcome(wizard);
    ::SetFileAttributesA(Disk(2).c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_NE(text.find("The destination disk is write-protected: nothing was written to it."), std::string::npos)
        << text;
    EXPECT_EQ(text.find("holds part"), std::string::npos) << text;
    EXPECT_TRUE(ui::FileBytes(Disk(2)) == before) << "the write-protected disk was written";
}

TEST_F(DataBackupUiTest, CopiesAGptDiskOntoALargerBlankDisk) {
    ASSERT_TRUE(StartOnDisks({DiskCopyData("mbr-gap.img"), DiskCopyData("gpt-source.img"), ""}, "backup-gpt"));
    HWND wizard = OpenDiskCopy();
    ASSERT_NE(wizard, nullptr) << Describe();
    ChooseDisks(wizard, 1, 2);
    EXPECT_EQ(FinishWatched(wizard), "Disk copy completed.") << Describe();

    const std::string a = ui::FileBytes(DiskCopyData("gpt-source.img")), b = ui::FileBytes(Disk(2));
    // The usable sectors of the source's GPT (34 up to its backup entries)
    // hold the same bytes on the copy.
    const std::size_t from = 34 * kSectorBytes, to = a.size() - 33 * kSectorBytes;
    EXPECT_TRUE(Differences(a, b, from, to).empty()) << Differences(a, b, from, to).size() << " bytes differ";
    const std::string verify = RunTool("/usr/sbin/sgdisk -v " + UnixDisk(2));
    EXPECT_NE(verify.find("No problems found"), std::string::npos) << verify;
    const std::string sourceDump = RunTool("/usr/sbin/sfdisk --dump " + DiskCopyData("gpt-source.img"));
    const std::string targetDump = RunTool("/usr/sbin/sfdisk --dump " + UnixDisk(2));
    EXPECT_NE(PartitionLines(sourceDump), "") << sourceDump;
    EXPECT_EQ(PartitionLines(targetDump), PartitionLines(sourceDump)) << targetDump;
    EXPECT_NE(targetDump.find("label: gpt"), std::string::npos) << targetDump;
}

TEST_F(DataBackupUiTest, OneDiskOffersOnlyCopyPartition) {
    ASSERT_TRUE(StartOnDisks({DiskCopyData("mbr-source.img")}, "backup-one"));
    // The side panel's "Disk Copy" link leads to the same chooser.
    HWND link = nullptr;
    ASSERT_TRUE(ui::WaitUntil([&] { return (link = SidePanelLink(kSidePanelDiskCopy)) != nullptr; }, kDialogMs));
    HWND chooser = nullptr;
    ASSERT_TRUE(ui::WaitUntil(
        [&] {
            ui::Press(link);
            return (chooser = program_->WaitForTopWindow("Data Backup", 1000)) != nullptr;
        },
        kDialogMs))
        << Describe();
    ASSERT_TRUE(ui::AwaitHandled(chooser, kDialogMs)) << Describe();
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(chooser, kCopyDiskRadio)));
    EXPECT_EQ(::SendMessageA(::GetDlgItem(chooser, kCopyPartitionRadio), BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(::SendMessageA(::GetDlgItem(chooser, kCopyDiskRadio), BM_GETCHECK, 0, 0), BST_UNCHECKED);
    Screenshot("data-backup-one-disk");
    ui::Press(::GetDlgItem(chooser, IDCANCEL));
    EXPECT_TRUE(ui::WaitUntil([&] { return !::IsWindow(chooser); }, kDialogMs));
}

// The keys of the chooser and of every page of the Disk Copy wizard, from
// the moment it shows: Enter presses "Next" (where it is pressable) and
// "Finish", Esc "Cancel", which ends the wizard and the chooser with it. On
// the last page for a target that holds partitions "Finish" waits for the
// consent to delete them: no button is framed and Enter presses nothing
// until it is given. Then both wizards are walked with no click at all.
// Nothing is written.
TEST_F(DataBackupUiTest, EnterStepsOnAndEscCancelsOnEveryPage) {
    ASSERT_TRUE(StartOnDisks(
        {DiskCopyData("mbr-gap.img"), DiskCopyData("mbr-source.img"), "", DiskCopyData("mbr-gap.img")}, "backup-keys"));
    const std::string heldPartitions = ui::FileBytes(Disk(3));
    HWND chooser = OpenChooser();
    ASSERT_NE(chooser, nullptr) << Describe();
    EXPECT_TRUE(ui::TypeKey(chooser, VK_ESCAPE));
    EXPECT_TRUE(ui::WaitUntil([&] { return !::IsWindow(chooser); }, kDialogMs)) << "Esc left the chooser open";
    EXPECT_EQ(program_->FindTopWindow("Disk Copy"), nullptr);

    // Walks to page `page` (0 the source, 1 the target, 2 Finish for a target
    // with partitions, 3 Finish for a blank one) by keys.
    const auto openAt = [&](int page) -> HWND {
        chooser = OpenChooser();
        if (!chooser) return nullptr;
        if (page == 0) ExpectEnterButtonFramed(chooser, IDOK);
        ::SendMessageA(::GetDlgItem(chooser, kCopyDiskRadio), BM_CLICK, 0, 0);
        ui::TypeKey(chooser, VK_RETURN);
        HWND wizard = program_->WaitForTopWindow("Disk Copy", kDialogMs);
        if (!wizard) return nullptr;
        // Keys go where the focus is: until the wizard is active, to the
        // chooser beneath it.
        EXPECT_TRUE(ui::WaitUntil([&] { return ui::KeyboardOf(wizard).active == wizard; }, kDialogMs));
        const HWND back = ::GetDlgItem(wizard, kBack), next = ::GetDlgItem(wizard, kNext);
        if (page >= 1) {
            // Nothing chosen yet: Enter has no "Next" to press.
            ui::TypeKey(wizard, VK_RETURN);
            AwaitPostedServed(wizard);
            EXPECT_FALSE(::IsWindowEnabled(back)) << "Enter stepped on with nothing chosen";
            ClickDisk(wizard, 1, "Please click Next.");
            ui::TypeKey(wizard, VK_RETURN);
            EXPECT_TRUE(ui::WaitUntil([&] { return ::IsWindowEnabled(back) != FALSE; }, kDialogMs)) << "page 1";
        }
        if (page >= 2) {
            ClickDisk(wizard, page == 2 ? 3 : 2, kAccepted);
            ui::TypeKey(wizard, VK_RETURN);
            EXPECT_TRUE(ui::WaitUntil([&] { return ui::WindowText(next) == "Finish"; }, kDialogMs)) << "page 2";
        }
        return wizard;
    };
    const auto onPage = [&](int page, HWND wizard) {
        if (page != 2) return;
        EXPECT_TRUE(::IsWindowVisible(::GetDlgItem(wizard, kDeletePartitions)));
        // The consent is given after Enter, in the order of the keys: once
        // "Finish" takes it, Enter has been served, and asked nothing.
        EXPECT_TRUE(ui::TypeKey(wizard, VK_RETURN));
        const HWND consent = ::GetDlgItem(wizard, kDeletePartitions);
        ::PostMessageA(wizard, WM_COMMAND, MAKEWPARAM(kDeletePartitions, BN_CLICKED),
                       reinterpret_cast<LPARAM>(consent));
        EXPECT_TRUE(ui::WaitUntil([&] { return ::IsWindowEnabled(::GetDlgItem(wizard, kNext)) != FALSE; }, kDialogMs));
        EXPECT_EQ(program_->FindTopWindow("NOTE!"), nullptr) << "Enter pressed Finish without the consent";
        ExpectEnterButtonFramed(wizard, kNext);
    };
    WalkByKeys({4, openAt, onPage, [&](HWND wizard) { return !::IsWindow(wizard) && !::IsWindow(chooser); }, kNext});
    WalkDiskCopyByKeysAlone();
    WalkCopyPartitionByKeysAlone();
    EXPECT_EQ(program_->FindTopWindow("Operation Progress"), nullptr);
    program_.reset();
    EXPECT_TRUE(AllZero(ui::FileBytes(Disk(2)), 0)) << "the target was written";
    EXPECT_TRUE(ui::FileBytes(Disk(3)) == heldPartitions) << "the target with partitions was written";
}

// Enter typed twice on the chooser before the wizard shows: the chooser
// stands disabled beneath the wizard its first Enter opened, and its second
// opens no other.
TEST_F(DataBackupUiTest, EnterTypedAheadOpensOneWizard) {
    ASSERT_TRUE(StartOnDisks({DiskCopyData("mbr-gap.img"), DiskCopyData("mbr-source.img"), ""}, "backup-ahead"));
    const HWND chooser = OpenChooser();
    ASSERT_NE(chooser, nullptr) << Describe();
    ::SendMessageA(::GetDlgItem(chooser, kCopyDiskRadio), BM_CLICK, 0, 0);
    HWND focus = nullptr;
    ASSERT_TRUE(ui::WaitUntil([&] { return ::IsChild(chooser, focus = ui::KeyboardOf(chooser).focus); }, kDialogMs));
    ui::PostKey(focus, VK_RETURN);
    ui::PostKey(focus, VK_RETURN);
    // Posted after the keys, it is taken after both.
    const HWND mark = ::GetDlgItem(chooser, kCopyPartitionRadio);
    ::PostMessageA(mark, BM_SETCHECK, BST_CHECKED, 0);
    EXPECT_TRUE(ui::WaitUntil([&] { return ::SendMessageA(mark, BM_GETCHECK, 0, 0) == BST_CHECKED; }, kDialogMs));
    int wizards = 0;
    program_->FindTopWindowWhere(
        [&](HWND window) {
            wizards += ui::WindowText(window) == "Disk Copy";
            return false;
        },
        false);
    EXPECT_EQ(wizards, 1);
    const HWND wizard = program_->WaitForTopWindow("Disk Copy", kDialogMs);
    ASSERT_NE(wizard, nullptr) << Describe();
    EXPECT_TRUE(ui::TypeKey(wizard, VK_ESCAPE));
    EXPECT_TRUE(ui::WaitUntil([&] { return !::IsWindow(wizard) && !::IsWindow(chooser); }, kDialogMs)) << Describe();
}

TEST_F(DataBackupUiTest, TargetNotLockedIsNeverWrittenAfterBackAndAnotherTarget) {
    // Another program holds disk 1 against writers: its lock fails.
    options_.environment.push_back({"VELMARIS_TEST_BUSY_DISKS", "1"});
    ASSERT_TRUE(StartOnDisks({DiskCopyData("mbr-gap.img"), "", DiskCopyData("mbr-source.img"), ""}, "backup-busy"));
    HWND wizard = OpenDiskCopy();
    ASSERT_NE(wizard, nullptr) << Describe();
    ChooseDisks(wizard, 2, 1);
    Finish(wizard);
    // The wizard's own report follows the disk engine's.
    std::string report = AnswerBox("Error!");
    if (report.find("Lock disk failed") == std::string::npos) report = AnswerBox("Error!");
    EXPECT_NE(report.find("Lock disk failed"), std::string::npos) << report;
    ASSERT_TRUE(::IsWindow(wizard));
    EXPECT_EQ(ui::WindowText(::GetDlgItem(wizard, kNext)), "Finish");
    // A blank target has no radio to click again: Finish is pressable again
    // once the wizard is back from the refused run.
    EXPECT_TRUE(ui::WaitUntil([&] { return ::IsWindowEnabled(::GetDlgItem(wizard, kNext)) != FALSE; }, kDialogMs));

    ui::Press(::GetDlgItem(wizard, kBack));
    EXPECT_TRUE(ui::WaitUntil([&] { return ui::WindowText(::GetDlgItem(wizard, kNext)) == "Next"; }, kDialogMs))
        << "Back did not leave the last page";
    EXPECT_TRUE(ui::AwaitHandled(wizard, kDialogMs)) << Describe();
    ChooseTarget(wizard, 3);
    Finish(wizard);
    EXPECT_EQ(Outcome(wizard), "Disk copy completed.") << Describe();
    ExpectMbrCopy(DiskCopyData("mbr-source.img"), 3);
    const std::string first = ui::FileBytes(Disk(1));
    EXPECT_EQ(first.size(), kBlankBytes);
    EXPECT_TRUE(AllZero(first, 0)) << "the first target was written";
}

}  // namespace
