// The main window's device-arrival handler in the real program under Wine.
// The program starts with volumes waiting for their letters, as a partition
// operation leaves them; an arrival notice comes as the system sends it; the
// volume chooser then offers each volume under the letter it ended with.
#include <windows.h>
#include <dbt.h>

#include <algorithm>
#include <cctype>

#include "ScanRoad.h"

namespace {

using ui::kDialogMs;

constexpr int kFastScan = 1000;

// The demo disks: disk 0 holds NTFS at sector 2048 (D:) and FAT32 at 67584
// (E:), disk 1 a GPT whose FAT16 partition starts at 2048 (F:). Waiting: the
// NTFS volume for R: (registered 63 sectors before its start, as a logical
// partition is), the FAT32 one for F: (which the GPT volume holds), the GPT
// one for T:, and a partition that never comes for S:.
constexpr const char* kPending = "0:1985:R;0:67584:F;1:2048:T;1:999999:S";

class DeviceArrivalTest : public ui::ScanRoadTest {
protected:
    void SetUp() override {
        options_.environment.emplace_back("VELMARIS_TEST_PENDING_VOLUMES", kPending);
        ASSERT_TRUE(StartOn(ui::DemoDisks(), "arrival"));
    }

    // WM_DEVICECHANGE as the system broadcasts it, with its volume record.
    void SendArrival() const {
        DEV_BROADCAST_VOLUME record{};
        record.dbcv_size = sizeof record;
        record.dbcv_devicetype = DBT_DEVTYP_VOLUME;
        record.dbcv_unitmask = 1u << ('G' - 'A');
        DWORD_PTR result = 0;
        ASSERT_NE(::SendMessageTimeoutA(window_, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(&record),
                                        SMTO_NORMAL, kDialogMs, &result),
                  0);
    }

    // The drive letters the Fast Scan volume chooser offers, sorted.
    std::vector<std::string> OfferedLetters() const {
        ui::Press(::GetDlgItem(window_, kFastScan));
        const HWND chooser = program_->WaitForTopWindow("Devices", kDialogMs);
        std::vector<std::string> letters;
        if (!chooser) return {"no chooser"};
        ::Sleep(300);
        const ui::RemoteList volumes(program_->handle(), ::FindWindowExA(chooser, nullptr, "SysListView32", nullptr));
        for (int row = 0; row < volumes.Count(); ++row) {
            std::string letter = volumes.Text(row, 0).substr(0, 2);
            letter[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(letter[0])));
            letters.push_back(letter);
        }
        ui::Press(::GetDlgItem(chooser, IDCANCEL));
        ui::WaitUntil([&] { return !::IsWindow(chooser) || !::IsWindowVisible(chooser); }, kDialogMs);
        std::sort(letters.begin(), letters.end());
        return letters;
    }
};

TEST_F(DeviceArrivalTest, ArrivalGivesWaitingVolumesTheirLettersAndTakesNoneFromAnother) {
    ASSERT_EQ(OfferedLetters(), (std::vector<std::string>{"C:", "D:", "E:", "F:"}));
    SendArrival();
    EXPECT_EQ(OfferedLetters(), (std::vector<std::string>{"C:", "E:", "R:", "T:"}))
        << "NTFS to R: by its start + 63, the GPT volume to T:, and F: was not taken for the FAT32 volume";
    // Only the partition that never comes is still waiting: another arrival
    // moves nothing.
    SendArrival();
    EXPECT_EQ(OfferedLetters(), (std::vector<std::string>{"C:", "E:", "R:", "T:"}));
    EXPECT_TRUE(::IsWindowEnabled(window_));
}

}  // namespace
