#include "platform/image/ImageDisk.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>

#include "platform/DiskImages.h"
#include "platform/System.h"

namespace platform {
namespace {

struct DiskWriteFaults {
    std::mutex mutex;
    std::function<bool(int, std::uint64_t)> fail;
};

DiskWriteFaults& writeFaults() {
    static DiskWriteFaults faults;
    return faults;
}

std::atomic<std::uint32_t>& diskWriteDelayMs() {
    static std::atomic<std::uint32_t> delay{0};
    return delay;
}

// One test's observer of what the disks do; telling it costs one atomic load
// while none is set.
template <typename Observer>
class Observed {
public:
    void set(Observer observer) {
        std::lock_guard lock(mutex_);
        observe_ = std::move(observer);
        armed_.store(static_cast<bool>(observe_), std::memory_order_release);
    }
    template <typename... Args>
    void tell(const Args&... args) {
        if (!armed_.load(std::memory_order_acquire)) return;
        std::lock_guard lock(mutex_);
        if (observe_) observe_(args...);
    }

private:
    std::atomic<bool> armed_{false};
    std::mutex mutex_;
    Observer observe_;
};

Observed<DiskImageEventObserver>& eventObservers() {
    static Observed<DiskImageEventObserver> observers;
    return observers;
}

Observed<DiskImageReadObserver>& readObservers() {
    static Observed<DiskImageReadObserver> observers;
    return observers;
}

void ObserveDiskImageEvent(const DiskImageEvent& event) { eventObservers().tell(event); }

bool writeFails(int disk, std::uint64_t offset) {
    DiskWriteFaults& faults = writeFaults();
    std::lock_guard lock(faults.mutex);
    return faults.fail && faults.fail(disk, offset);
}

}  // namespace

void ObserveDiskImageEventsForTest(DiskImageEventObserver observer) { eventObservers().set(std::move(observer)); }

void ObserveDiskImageReadsForTest(DiskImageReadObserver observer) { readObservers().set(std::move(observer)); }

void FailDiskWritesForTest(std::function<bool(int disk, std::uint64_t offset)> fail) {
    DiskWriteFaults& faults = writeFaults();
    std::lock_guard lock(faults.mutex);
    faults.fail = std::move(fail);
}

void DelayDiskImageWritesForTest(std::uint32_t milliseconds) { diskWriteDelayMs() = milliseconds; }

}  // namespace platform

namespace platform::image {

namespace {

// The disk bytes that tests made unreadable; an empty range when to <= from.
std::atomic<std::uint64_t> g_failFrom{0};
std::atomic<std::uint64_t> g_failTo{0};

bool readFailsForTest(std::uint64_t offset, std::uint64_t size) {
    const std::uint64_t from = g_failFrom.load(), to = g_failTo.load();
    return to > from && offset < to && offset + size > from;
}

}  // namespace

ImageDisk::ImageDisk(int number, std::string path, std::uint32_t bytesPerSector)
    : number_(number), path_(std::move(path)), bytesPerSector_(bytesPerSector) {}

bool ImageDisk::open() {
    std::error_code error;
    const auto size = std::filesystem::file_size(path_, error);
    if (error || !std::filesystem::is_regular_file(path_, error)) return false;
    if (!reader_.open(path_, false)) return false;
    sizeBytes_ = size - size % bytesPerSector_;
    return true;
}

bool ImageDisk::writeProtected() const {
    // The open file answers without a path lookup, which every write of a
    // copy would otherwise pay.
    if (reader_.isOpen()) return !reader_.writePermitted();
    using std::filesystem::perms;
    std::error_code error;
    const auto permissions = std::filesystem::status(path_, error).permissions();
    if (error) return true;
    return (permissions & (perms::owner_write | perms::group_write | perms::others_write)) == perms::none;
}

Win32Error ImageDisk::read(std::uint64_t offset, std::span<std::uint8_t> buffer) {
    readObservers().tell(number_, offset, buffer.size());
    if (readFailsForTest(offset, buffer.size())) return kErrorCrc;
    return reader_.readAt(offset, buffer) ? kErrorSuccess : kErrorCrc;
}

Win32Error ImageDisk::write(std::uint64_t offset, std::span<const std::uint8_t> buffer) {
    if (writeProtected()) return kErrorWriteProtect;
    if (writeFails(number_, offset)) return kErrorIoDevice;
    if (const std::uint32_t delay = diskWriteDelayMs().load()) Sleep(delay);
    std::lock_guard lock(writerMutex_);
    if (!writer_.isOpen() && !writer_.open(path_, true)) return kErrorWriteProtect;
    if (!writer_.writeAt(offset, buffer)) return kErrorIoDevice;
    ObserveDiskImageEvent({number_, DiskImageEvent::Kind::Write, offset, buffer});
    unflushedBytes_ += buffer.size();
    if (unflushedBytes_ >= kWritebackBytes) {
        unflushedBytes_ = 0;
        writer_.startWriteback();
    }
    return kErrorSuccess;
}

Win32Error ImageDisk::flush() {
    std::lock_guard lock(writerMutex_);
    unflushedBytes_ = 0;
    if (writer_.isOpen() && !writer_.flush()) return kErrorIoDevice;
    ObserveDiskImageEvent({number_, DiskImageEvent::Kind::Flush, 0, {}});
    return kErrorSuccess;
}

}  // namespace platform::image

namespace platform {

void FailImageReadsForTest(std::uint64_t offset, std::uint64_t bytes) {
    image::g_failTo = 0;
    image::g_failFrom = offset;
    image::g_failTo = offset + bytes;
}

}  // namespace platform
