// The device the progress dialog names for a scan target, for the scan and
// for the save of its results alike.
#include <gtest/gtest.h>

#include "app/ScanDevice.h"

namespace {

struct DeviceCase {
    const char* devicePath;
    const char* rangeName;
    const char* shown;
};

TEST(ScanDeviceTest, NamesTheVolumeItsLetterOrTheDisk) {
    const DeviceCase cases[] = {
        {"\\\\.\\E:", "", "E:\\"},                                   // Fast Scan, Volume Deep Scan
        {"\\\\.\\e:", "", "E:\\"},                                   // the drive table's lower case
        {"\\\\.\\PHYSICALDRIVE0", "", "Hard disk 0"},                // Disk Deep Scan
        {"\\\\.\\PHYSICALDRIVE12", "F: Data", "F:\\"},               // Full Scan of a lettered volume
        {"\\\\.\\PHYSICALDRIVE1", "(*)Unallocated", "Hard disk 1"},  // a lost partition
        {"\\\\.\\PHYSICALDRIVE1", "Basic data", "Hard disk 1"},      // a GPT name is no letter
        {"\\\\.\\PHYSICALDRIVE1", "(*) New volume", "Hard disk 1"},
        {"", "", ""},  // no target
        {"\\\\.\\PHYSICALDRIVE", "", ""},
        {"\\\\.\\PHYSICALDRIVE1x", "", ""},
        {"\\\\.\\E:\\", "", ""},
        {"E:", "", ""},
    };
    for (const DeviceCase& c : cases)
        EXPECT_EQ(ScanDeviceText(c.devicePath, c.rangeName), c.shown) << c.devicePath << " / " << c.rangeName;
}

}  // namespace
