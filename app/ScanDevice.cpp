#include "app/ScanDevice.h"

#include <cctype>
#include <charconv>

#include "dialogs/ProgressText.h"

namespace {

constexpr std::string_view kDevicePrefix = "\\\\.\\";
constexpr std::string_view kDiskPrefix = "PHYSICALDRIVE";

// "E:" at the start of `text`: its letter, upper-cased; 0 when there is none.
char LeadingDriveLetter(std::string_view text) {
    if (text.size() < 2 || text[1] != ':' || !std::isalpha(static_cast<unsigned char>(text[0]))) return 0;
    return static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
}

std::string LetterDeviceText(char letter) {
    const char volume[] = {letter, '\0'};
    return VolumeDeviceText(volume);
}

// n of "PHYSICALDRIVEn"; -1 for anything else.
int DiskNumberOf(std::string_view device) {
    if (!device.starts_with(kDiskPrefix)) return -1;
    const std::string_view number = device.substr(kDiskPrefix.size());
    int disk = -1;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), disk);
    return error == std::errc() && end == number.data() + number.size() ? disk : -1;
}

}  // namespace

std::string ScanDeviceText(std::string_view devicePath, std::string_view rangeName) {
    if (!devicePath.starts_with(kDevicePrefix)) return {};
    const std::string_view device = devicePath.substr(kDevicePrefix.size());
    if (const char letter = LeadingDriveLetter(device); letter && device.size() == 2) return LetterDeviceText(letter);
    const int disk = DiskNumberOf(device);
    if (disk < 0) return {};
    // A partition name begins with a drive letter only where the disk engine
    // put one there: the first character of "(*)Unallocated" or of a GPT
    // name is no letter of a volume.
    if (const char letter = LeadingDriveLetter(rangeName)) return LetterDeviceText(letter);
    return DiskDeviceText(disk);
}
