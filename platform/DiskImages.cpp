#include "platform/DiskImages.h"

#include <atomic>
#include <cstdlib>

#include "platform/image/ImageBackend.h"
#include "platform/image/ImageSet.h"
#if defined(_WIN32)
#include "platform/win/WinDevice.h"
#endif

namespace platform {
namespace {

constexpr char kSectorSizeMark = '@';

std::atomic<bool>& imagesChosen() {
    static std::atomic<bool> chosen{false};
    return chosen;
}

std::optional<std::uint32_t> parseSectorSize(std::string_view text) {
    if (text.empty() || text.size() > 5) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (value != 512 && value != 1024 && value != 2048 && value != 4096) return std::nullopt;
    return value;
}

bool allDigits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

std::optional<std::vector<DiskImageSpec>> parseDiskImageList(std::string_view list) {
    std::vector<DiskImageSpec> specs;
    if (list.empty()) return specs;
    std::size_t begin = 0;
    while (true) {
        const std::size_t end = std::min(list.find(';', begin), list.size());
        std::string_view item = list.substr(begin, end - begin);
        DiskImageSpec spec;
        const auto mark = item.rfind(kSectorSizeMark);
        if (mark != std::string_view::npos && allDigits(item.substr(mark + 1))) {
            const auto size = parseSectorSize(item.substr(mark + 1));
            if (!size) return std::nullopt;
            spec.bytesPerSector = *size;
            item = item.substr(0, mark);
        }
        spec.path = std::string(item);
        specs.push_back(std::move(spec));
        if (end == list.size()) break;
        begin = end + 1;
    }
    while (!specs.empty() && specs.back().path.empty()) specs.pop_back();
    return specs;
}

bool RunningUnderWine() {
#if defined(_WIN32)
    return win::runningUnderWine();
#else
    return false;
#endif
}

DeviceBackendKind ActiveDeviceBackend() {
#if defined(_WIN32)
    if (imagesChosen().load() || std::getenv(kDiskImagesVariable) != nullptr || RunningUnderWine())
        return DeviceBackendKind::Images;
    return DeviceBackendKind::Windows;
#else
    return DeviceBackendKind::Images;
#endif
}

bool UseDiskImages(std::string_view list) {
    const auto specs = parseDiskImageList(list);
    if (!specs) return false;
    image::ensureLoaded();
    imagesChosen() = true;
    image::ImageSet::instance().load(*specs);
    return true;
}

bool RemoveDiskImage(int number) {
    image::ensureLoaded();
    return image::ImageSet::instance().remove(number);
}

}  // namespace platform
